// The web page in headless Chromium (Debian's), served as `make serve-web`
// serves it, against the native build: the same file and keys must give the
// goldens' screens, the native draw logs, the native decoder kit's samples
// within ±1, a recording like the native one (and the same as the wasm
// build's own command line), a conversion the same as `lyrnix convert`'s;
// keys work from the keyboard and from clicks on the drawn phone; the
// playlist outlives a reload; files and folders open as the desktop opens
// them, bad ones refused in its words.
//
// make test-web runs it (node --test) with LYRNIX_BUILD (the native build),
// LYRNIX_WASM_BUILD (the wasm build, with the Node program lyrnix.js) and
// LYRNIX_WEB (the page's folder) set.
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const zlib = require('node:zlib');
const { SOURCE, serve, launch } = require('./chromium');

const BUILD = process.env.LYRNIX_BUILD || path.join(SOURCE, 'build');
const WASM_BUILD = process.env.LYRNIX_WASM_BUILD || path.join(SOURCE, 'build-wasm');
const WEB = process.env.LYRNIX_WEB || path.join(SOURCE, 'build-web');
const FIXTURES = path.join(BUILD, 'fixtures');
const LYRNIX = path.join(BUILD, 'lyrnix');
const REFERENCE = path.join(BUILD, 'tests', 'web_reference');
const NODE_LYRNIX = path.join(WASM_BUILD, 'lyrnix.js');

// The phone's key codes and the keyboard keys the page maps to them.
const KEYS = {
  'left-soft': { code: 1, keyboard: 'F1' },
  'right-soft': { code: 4, keyboard: ']' },
  red: { code: 12, keyboard: 'Escape' },
  'vol-up': { code: 13, keyboard: '+' },
  'vol-down': { code: 14, keyboard: 'PageDown' },
  ok: { code: 26, keyboard: 'Enter' },
  up: { code: 59, keyboard: 'ArrowUp' },
  down: { code: 60, keyboard: 'ArrowDown' },
  left: { code: 61, keyboard: 'ArrowLeft' },
  right: { code: 62, keyboard: 'ArrowRight' },
};
const SONG = 'Lyrnix Song.mp3'; // the goldens show this name

// The screens the page must play on: a desktop's, and phones' in their
// browsers' own sizes and pixel ratios, held in the hand.
const DESKTOP = { width: 1100, height: 900 };
const phone = (width, height, deviceScaleFactor) => ({ width, height, deviceScaleFactor, isMobile: true, hasTouch: true });
const SCREENS = {
  desktop: DESKTOP,
  '390x844 at 3x': phone(390, 844, 3),
  '412x915 at 2.625x': phone(412, 915, 2.625),
  '320x568 at 2x': phone(320, 568, 2),
};

let work, server, browser, origin;

// ---------------------------------------------------------------- helpers

function folder(name) {
  const dir = path.join(work, name);
  fs.rmSync(dir, { recursive: true, force: true });
  fs.mkdirSync(dir, { recursive: true });
  return dir;
}

// A drive 4: holding the fixture under `name`, and an empty drive 0:.
function drives(tag, fixture, name) {
  const root = folder(tag);
  fs.mkdirSync(path.join(root, 'd0'));
  fs.mkdirSync(path.join(root, 'd4'));
  const song = path.join(root, 'd4', name);
  fs.copyFileSync(path.join(FIXTURES, fixture), song);
  return { root, d0: path.join(root, 'd0'), d4: path.join(root, 'd4'), song };
}

// The RGB pixels of an 8-bit RGB or RGBA PNG.
function pngPixels(bytes) {
  let at = 8, width = 0, height = 0, channels = 3;
  const idat = [];
  while (at < bytes.length) {
    const length = bytes.readUInt32BE(at), kind = bytes.toString('latin1', at + 4, at + 8);
    const body = bytes.subarray(at + 8, at + 8 + length);
    if (kind === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      assert.equal(body[8], 8, 'an 8-bit PNG');
      assert.equal(body[12], 0, 'not interlaced');
      channels = body[9] === 6 ? 4 : 3;
    } else if (kind === 'IDAT') {
      idat.push(body);
    }
    at += 12 + length;
  }
  const raw = zlib.inflateSync(Buffer.concat(idat)), stride = width * channels;
  const rgb = Buffer.alloc(width * height * 3);
  let prev = Buffer.alloc(stride);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)], line = Buffer.from(raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1)));
    for (let i = 0; i < stride; i++) {
      const a = i >= channels ? line[i - channels] : 0, b = prev[i], c = i >= channels ? prev[i - channels] : 0;
      let add = 0;
      if (filter === 1) add = a;
      else if (filter === 2) add = b;
      else if (filter === 3) add = (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
        add = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      line[i] = (line[i] + add) & 255;
    }
    for (let x = 0; x < width; x++) line.copy(rgb, (y * width + x) * 3, x * channels, x * channels + 3);
    prev = line;
  }
  return rgb;
}

// The samples of a 16-bit PCM WAV file.
function wavSamples(bytes) {
  let at = 12;
  while (at + 8 <= bytes.length) {
    const kind = bytes.toString('latin1', at, at + 4), length = bytes.readUInt32LE(at + 4);
    if (kind === 'data') {
      const data = bytes.subarray(at + 8, at + 8 + length);
      return new Int16Array(data.buffer.slice(data.byteOffset, data.byteOffset + data.length - (data.length % 2)));
    }
    at += 8 + length + (length % 2);
  }
  throw new Error('no data in the WAV file');
}

function pcm(bytes) {
  return new Int16Array(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.length - (bytes.length % 2)));
}

// Signal-to-noise ratio in dB of `test` against `reference` (Infinity when equal).
function snrDb(reference, test) {
  let signal = 0, noise = 0;
  const n = Math.min(reference.length, test.length);
  for (let i = 0; i < n; i++) {
    signal += reference[i] * reference[i];
    noise += (reference[i] - test[i]) ** 2;
  }
  return noise === 0 ? Infinity : 10 * Math.log10(signal / noise);
}

// The samples ffmpeg decodes from a file (IMA ADPCM WAV here).
function decoded(file) {
  return pcm(execFileSync('ffmpeg', ['-v', 'error', '-i', file, '-f', 's16le', '-ac', '1', '-'], { maxBuffer: 1 << 28 }));
}

const lines = (text) => text.split('\n').filter((line) => line !== '');

function script(lines) {
  return lines.join('\n') + '\n';
}

// A page of its own browser context (storage of its own), with page errors
// and what it says on the console as errors or warnings failing the test.
async function openPage(t, query = '?deterministic', context = null, viewport = DESKTOP) {
  const own = context || (await browser.createBrowserContext());
  const page = await own.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  page.on('console', (message) => {
    if (['error', 'warn'].includes(message.type())) errors.push(`console: ${message.text()}`);
  });
  t.after(async () => {
    if (!context) await own.close();
    assert.deepEqual(errors, [], 'the page raised no errors');
  });
  await page.setViewport(viewport);
  await page.goto(origin + query);
  await page.waitForSelector('body[data-ready]', { timeout: 60000 });
  return page;
}

// Gives the page's file input `file` (named as the user's file is).
async function choose(page, file) {
  const input = await page.$('#pick-files');
  await input.uploadFile(file);
}

async function outFile(page, name) {
  const data = await page.evaluate((n) => window.lyrnix.outFile(n), name);
  assert.ok(data !== null, `the page wrote ${name}`);
  return Buffer.from(data, 'base64');
}

async function waitFor(page, predicate, what, timeout = 60000, ...args) {
  try {
    await page.waitForFunction(predicate, { timeout, polling: 50 }, ...args);
  } catch (e) {
    throw new Error(`waited in vain for ${what}`);
  }
}

// Presses a phone key through the keyboard or by a click on the drawn key.
async function press(page, key, how) {
  if (how === 'keyboard') {
    await page.keyboard.press(KEYS[key].keyboard);
    return;
  }
  const centre = await page.evaluate((code) => window.lyrnix.keyCentre(code), KEYS[key].code);
  await page.mouse.click(centre.x, centre.y);
}

// ---------------------------------------------------------------- the run

before(async () => {
  for (const file of [LYRNIX, REFERENCE, NODE_LYRNIX, path.join(WEB, 'index.html'), '/usr/bin/chromium'])
    assert.ok(fs.existsSync(file), `${file} is there (make test-web builds it)`);
  work = fs.mkdtempSync(path.join(os.tmpdir(), 'lyrnix-web-'));
  server = await serve(WEB);
  origin = server.origin;
  browser = await launch(folder('chromium'));
});

after(async () => {
  if (browser) await browser.close();
  if (server) server.stop();
  if (work) fs.rmSync(work, { recursive: true, force: true });
});

// ---------------------------------------------------------------- tests

test('a file given to the page plays as headless: goldens, native draw logs, native recording', async (t) => {
  const d = drives('replay', 'len-10.5s-44k-cbr128.mp3', SONG);
  const keys = (shots) => script(['press vol-up', 'wait 5', `shot ${shots}/player.png`, 'press right-soft', 'wait 0.5', `shot ${shots}/menu.png`, 'quit']);
  const page = await openPage(t);
  await page.evaluate((s) => window.lyrnix.replayNext(s), keys('/lyrnix/out'));
  await choose(page, d.song);
  await waitFor(page, () => document.body.dataset.replay === 'done', 'the run to end');
  assert.equal((await outFile(page, 'error')).toString(), '', 'the run went well');

  const native = folder('replay-native');
  fs.writeFileSync(path.join(native, 'script'), keys(native));
  execFileSync(REFERENCE, ['replay', d.d0, d.d4, `4:\\${SONG}`, path.join(native, 'script')]);
  for (const shot of ['player', 'menu']) {
    const mine = await outFile(page, `${shot}.png`);
    const golden = fs.readFileSync(path.join(SOURCE, 'tests/golden', `${shot}.png`));
    assert.ok(pngPixels(mine).equals(pngPixels(golden)), `the ${shot} screen is the golden's, pixel for pixel`);
    t.diagnostic(`${shot}.png ${mine.equals(golden) ? 'is' : 'is not'} the golden byte for byte`);
    const log = (await outFile(page, `${shot}.png.log`)).toString();
    assert.ok(log.split('\n').length > 5, 'the draw log has the redraw');
    assert.equal(log, fs.readFileSync(path.join(native, `${shot}.png.log`), 'utf8'), `the ${shot} draw log is the native one`);
  }

  // The same file and keys through the command lines: the native program's
  // recording is alike within the suite's tolerance (the decoders differ by
  // ±1 here and there, and the ADPCM encoder carries that on), the wasm
  // build's is the same byte for byte.
  const recording = await outFile(page, 'recording.wav');
  const played = wavSamples(recording);
  assert.ok(played.length > 16000 * 5, 'over five seconds were recorded');
  const runs = { native: [LYRNIX], wasm: ['node', '--no-experimental-fetch', NODE_LYRNIX] };
  for (const [name, command] of Object.entries(runs)) {
    const dir = folder(`replay-${name}`), d0 = path.join(dir, 'd0');
    fs.mkdirSync(d0);
    fs.writeFileSync(path.join(dir, 'script'), keys(dir));
    const wav = path.join(dir, 'recording.wav');
    execFileSync(command[0], [...command.slice(1), '--headless', '--quiet', '--drive', `0=${d0}`, '--drive', `4=${d.d4}`,
      '--record', wav, '--script', path.join(dir, 'script'), d.song]);
    const theirs = fs.readFileSync(wav);
    if (name === 'wasm') {
      assert.ok(recording.equals(theirs), 'the page recorded what the wasm command line records');
    } else {
      const samples = wavSamples(theirs);
      assert.equal(played.length, samples.length, 'as long as the native recording');
      const snr = snrDb(samples, played);
      t.diagnostic(`against the native recording: ${recording.equals(theirs) ? 'the same bytes' : `${snr.toFixed(1)} dB`}`);
      assert.ok(snr > 20, `within the suite's tolerance of the native recording (${snr.toFixed(1)} dB)`);
    }
  }
});

test("the page's decoder kit gives the native kit's samples within ±1", async (t) => {
  const page = await openPage(t);
  for (const fixture of ['m1-44k-stereo-cbr128.mp3', 'm1-44k-joint-vbr.mp3', 'm2-22k-stereo-cbr64.mp3', 'm25-8k-mono-cbr16.mp3']) {
    await choose(page, path.join(FIXTURES, fixture));
    await waitFor(page, () => window.lyrnix.loaded(), `${fixture} to be launched`);
    const mine = await page.evaluate((f) => window.lyrnix.decode('/lyrnix/4/' + f), fixture);
    const out = path.join(folder('decode'), 'native.pcm');
    const [rate, channels] = execFileSync(REFERENCE, ['decode', path.join(FIXTURES, fixture), out]).toString().trim().split(' ').map(Number);
    assert.deepEqual([mine.rate, mine.channels], [rate, channels], `${fixture}: the same format`);
    const a = pcm(Buffer.from(mine.samples, 'base64')), b = pcm(fs.readFileSync(out));
    assert.equal(a.length, b.length, `${fixture}: as many samples`);
    assert.ok(a.length > rate, `${fixture}: over a second of samples`);
    let differ = 0, most = 0;
    for (let i = 0; i < a.length; i++) {
      const d = Math.abs(a[i] - b[i]);
      if (d) differ++;
      most = Math.max(most, d);
    }
    t.diagnostic(`${fixture}: ${differ} of ${a.length} samples differ, by ${most} at most`);
    assert.ok(most <= 1, `${fixture}: every sample within ±1 (${most})`);
  }
});

test('keys from the keyboard and clicks on the drawn phone go through menu, browser, playlist and back', async (t) => {
  const d = drives('keys', 'len-10.5s-44k-cbr128.mp3', SONG);
  // Each step: a key, pressed by the keyboard or a click, then half a second.
  const steps = [
    ['right-soft', 'keyboard'], // the main menu
    ['down', 'click'], // to "Přidat do playlistu"
    ['ok', 'keyboard'], // the file browser: 0: and 4:
    ['down', 'click'],
    ['right-soft', 'keyboard'], // 4: opened
    ['down', 'keyboard'],
    ['right-soft', 'click'], // the song put on the playlist
    ['red', 'keyboard'], // back to the main menu
    ['red', 'click'], // and to the player
    ['right-soft', 'click'],
    ['ok', 'click'], // "Playlist": the song
    ['down', 'keyboard'],
    ['red', 'click'],
    ['red', 'keyboard'],
    ['vol-down', 'hold'], // held: the volume repeats down
    ['left-soft', 'click'], // stop
  ];
  const lines = [];
  steps.forEach(([key, how], i) => {
    lines.push(how === 'hold' ? `hold ${key} 1.4` : `press ${key}`, 'wait 0.5', `shot SHOTS/step${i}.png`);
  });
  const native = folder('keys-native');
  fs.writeFileSync(path.join(native, 'script'), script(lines).replaceAll('SHOTS', native) + 'quit\n');
  execFileSync(REFERENCE, ['replay', d.d0, d.d4, `4:\\${SONG}`, path.join(native, 'script')]);

  const page = await openPage(t);
  await choose(page, d.song);
  await waitFor(page, () => window.lyrnix.loaded(), 'the song to be launched');
  for (let i = 0; i < steps.length; i++) {
    const [key, how] = steps[i];
    if (how === 'hold') {
      // Held by the mouse for 1.4 s of clock, drawn pressed meanwhile.
      const centre = await page.evaluate((code) => window.lyrnix.keyCentre(code), KEYS[key].code);
      // What the page shows around the key's middle (read off the screen,
      // not the canvas, whose readings would slow the page's drawing).
      const look = () => page.screenshot({ clip: { x: centre.x - 3, y: centre.y - 3, width: 7, height: 7 }, encoding: 'base64' });
      await page.mouse.move(centre.x, centre.y);
      await page.mouse.down();
      await page.evaluate(() => window.lyrnix.advance(1.4));
      const held = await look();
      await page.mouse.up();
      assert.notEqual(held, await look(), 'a held key is drawn pressed');
    } else {
      await press(page, key, how);
    }
    await page.evaluate(() => window.lyrnix.advance(0.5));
    const log = await page.evaluate(() => window.lyrnix.drawLog());
    assert.equal(log, fs.readFileSync(path.join(native, `step${i}.png.log`), 'utf8'), `step ${i} (${key} by ${how}) draws as natively`);
    const screen = Buffer.from(await page.evaluate(() => window.lyrnix.screen()), 'base64');
    assert.ok(screen.equals(pngPixels(fs.readFileSync(path.join(native, `step${i}.png`)))), `step ${i} shows the native screen`);
  }
  // The steps went somewhere: the browser, the playlist with its entry.
  const all = steps.map((_, i) => fs.readFileSync(path.join(native, `step${i}.png.log`), 'utf8')).join('');
  assert.match(all, /Zkoumat/, 'the file browser was shown');
  assert.match(all, /Smazat/, 'the playlist screen was shown');
});

test('the playlist outlives a reload of the page, and its file is kept', async (t) => {
  const d = drives('reload', 'len-10.5s-44k-cbr128.mp3', SONG);
  const context = await browser.createBrowserContext();
  t.after(() => context.close());
  const page = await openPage(t, '?deterministic', context);
  await choose(page, d.song);
  await waitFor(page, () => window.lyrnix.loaded(), 'the song to be launched');
  // The song put on the playlist with the phone's browser, then back to the player.
  for (const key of ['right-soft', 'down', 'ok', 'down', 'right-soft', 'down', 'right-soft', 'red', 'red']) {
    await press(page, key, 'keyboard');
    await page.evaluate(() => window.lyrnix.advance(0.5));
  }
  await page.reload();
  await page.waitForSelector('body[data-ready]', { timeout: 60000 });
  assert.deepEqual(await page.evaluate(() => window.lyrnix.savedPlaylist()), [`4:\\${SONG}`], 'the saved playlist holds the song');
  const messages = (await page.evaluate(() => window.lyrnix.messages())).join(' ');
  assert.doesNotMatch(messages, /need their files again/, 'the song itself was kept');
  assert.match(await page.$eval('#notice', (n) => n.textContent), /Press OK/, 'the page offers to play the playlist');
  await page.keyboard.press('Enter');
  await waitFor(page, () => window.lyrnix.loaded(), 'the playlist to start');
  await page.evaluate(() => window.lyrnix.advance(1));
  assert.match(await page.evaluate(() => window.lyrnix.status()), /Lyrnix Song\.mp3 .* playing/, 'the song plays again');
});

test("a conversion is offered as a download, the same as `lyrnix convert`'s", async (t) => {
  const d = drives('convert', 'len-10.5s-44k-cbr128.mp3', SONG);
  const downloads = folder('downloads');
  const context = await browser.createBrowserContext({ downloadBehavior: { policy: 'allow', downloadPath: downloads } });
  t.after(() => context.close());
  const page = await openPage(t, '?deterministic', context);
  await choose(page, d.song);
  await waitFor(page, () => window.lyrnix.loaded(), 'the song to be launched');
  // The main menu, "Převést na wave", its set-up at 30 s, and start, at
  // once after the launch as `lyrnix convert` does it (the encoder goes on
  // from where the ring's first fill left it).
  for (const key of ['right-soft', 'down', 'down', 'ok', 'right-soft']) await press(page, key, 'keyboard');
  for (let i = 0; i < 120 && !(await page.evaluate(() => window.lyrnix.downloads().length)); i++)
    await page.evaluate(() => window.lyrnix.advance(1));
  const name = `${SONG}.wav`;
  assert.deepEqual(await page.evaluate(() => window.lyrnix.downloads()), [name], 'the converted file is offered by its name');
  await page.click('#downloads a');
  const file = path.join(downloads, name);
  for (let i = 0; i < 200 && !fs.existsSync(file); i++) await new Promise((r) => setTimeout(r, 50));
  assert.ok(fs.existsSync(file), 'the download arrived');
  await new Promise((r) => setTimeout(r, 200));
  const downloaded = fs.readFileSync(file);

  const wasmSong = path.join(folder('convert-wasm'), SONG), nativeSong = path.join(folder('convert-native'), SONG);
  fs.copyFileSync(d.song, wasmSong);
  fs.copyFileSync(d.song, nativeSong);
  const args = (song) => ['convert', song, '--seconds', '30', '--quiet', '--drive', `0=${path.dirname(song)}`, '--drive', `4=${path.dirname(song)}`];
  execFileSync('node', ['--no-experimental-fetch', NODE_LYRNIX, ...args(wasmSong)]);
  execFileSync(LYRNIX, args(nativeSong));
  const wasm = fs.readFileSync(wasmSong + '.wav');
  let first = 0;
  while (first < Math.min(wasm.length, downloaded.length) && wasm[first] === downloaded[first]) first++;
  assert.ok(downloaded.equals(wasm), `the download is the wasm \`lyrnix convert\`'s file, byte for byte (${downloaded.length} and ${wasm.length} bytes, the first difference at ${first})`);
  const native = fs.readFileSync(nativeSong + '.wav');
  assert.equal(downloaded.length, native.length, "as long as the native `lyrnix convert`'s file");
  const snr = snrDb(decoded(nativeSong + '.wav'), decoded(file));
  t.diagnostic(`against the native conversion: ${downloaded.equals(native) ? 'the same bytes' : `${snr.toFixed(1)} dB`}`);
  assert.ok(snr > 20, `like the native conversion (${snr.toFixed(1)} dB)`);
});

test('a file that is not an MP3, an empty one and a huge one get their messages; the phone plays on', async (t) => {
  const page = await openPage(t);
  await choose(page, path.join(FIXTURES, 'len-10.5s-44k-cbr128.mp3'));
  await waitFor(page, () => window.lyrnix.loaded(), 'the song to be launched');
  await page.evaluate(() => window.lyrnix.advance(1));
  const huge = path.join(folder('huge'), 'huge.mp3');
  fs.writeFileSync(huge, '');
  fs.truncateSync(huge, 201 * 1024 * 1024); // sparse: nothing is read of it
  const cases = [
    ['not-audio.mp3', path.join(FIXTURES, 'not-audio.mp3'), /^not-audio\.mp3 is not an MP3 file/],
    ['empty.mp3', path.join(FIXTURES, 'empty.mp3'), /^empty\.mp3 is empty/],
    ['huge.mp3', huge, /^huge\.mp3 is too large \(201 MB\)/],
  ];
  for (const [name, file, message] of cases) {
    await choose(page, file);
    await waitFor(page, (m) => window.lyrnix.messages().length && new RegExp(m).test(window.lyrnix.messages()[0]), `the message on ${name}`, 30000, message.source);
    await page.evaluate(() => window.lyrnix.advance(1));
    assert.match(await page.evaluate(() => window.lyrnix.status()), /len-10\.5s-44k-cbr128\.mp3 .* playing/, `after ${name} the song plays on`);
  }
});

// The saved playlist once the app has been closed by its red key (it saves
// its settings as it closes).
async function playlistAfterClosing(page) {
  await page.keyboard.press(KEYS.red.keyboard);
  for (let i = 0; i < 20 && (await page.evaluate(() => window.lyrnix.loaded())); i++) await page.evaluate(() => window.lyrnix.advance(0.5));
  assert.equal(await page.evaluate(() => window.lyrnix.loaded()), false, 'the red key closed the app');
  return page.evaluate(() => window.lyrnix.savedPlaylist());
}

test('a folder chosen plays its own MP3s as the desktop takes a folder: not its subfolders, hidden files left out, names whatever their case', async (t) => {
  const page = await openPage(t);
  const dir = folder('music-folder');
  fs.mkdirSync(path.join(dir, 'sub'));
  for (const name of ['b.mp3', '.hidden.mp3', 'A.mp3', 'notes.txt', 'sub/c.mp3'])
    fs.copyFileSync(path.join(FIXTURES, name === 'notes.txt' ? 'not-audio.mp3' : 'short-1s.mp3'), path.join(dir, name));
  const input = await page.$('#pick-folder');
  await input.uploadFile(dir); // the folder itself, as its picker gives it
  await waitFor(page, () => window.lyrnix.loaded(), 'the folder to be launched');
  await page.evaluate(() => window.lyrnix.advance(0.5));
  assert.match(await page.evaluate(() => window.lyrnix.status()), / A\.mp3 .* playing/, 'the first by name plays');
  assert.equal(await page.evaluate(() => window.lyrnix.file('/lyrnix/4/music-folder/.hidden.mp3')), null, 'the hidden file is left out');
  assert.equal(await page.evaluate(() => window.lyrnix.file('/lyrnix/4/music-folder/sub/c.mp3')), null, "the subfolder's file is left out");
  assert.deepEqual(await playlistAfterClosing(page), ['4:\\music-folder\\A.mp3', '4:\\music-folder\\b.mp3'], 'the playlist holds the folder\'s own MP3s');
  assert.deepEqual(await page.evaluate(() => window.lyrnix.messages()), [], 'nothing was refused');
});

// What the desktop says of the files it refuses: its lines on standard
// error, for the same files named so.
function desktopRefusals(dir, names) {
  const d0 = folder('desktop-d0');
  const run = spawnSync(LYRNIX, ['--headless', '--quiet', '--seconds', '1', '--drive', `0=${d0}`, '--drive', `4=${dir}`, ...names], { cwd: dir });
  assert.equal(run.status, 2, 'the desktop refused some of them');
  return lines(run.stderr.toString()).map((line) => line.replace(/^lyrnix: /, ''));
}

test('files chosen open as the desktop opens them: several or a folder join the playlist and play from the first; bad ones are refused in its words', async (t) => {
  const LONG = 'len-10.5s-44k-cbr128.mp3', SHORT = 'short-1s.mp3';
  const cases = [
    { name: 'several files', files: [['one.mp3', LONG], ['two.mp3', SHORT]], playlist: ['4:\\one.mp3', '4:\\two.mp3'], plays: 'one.mp3' },
    { name: 'a folder of one MP3', folder: 'solo', files: [['solo/only.mp3', LONG]], playlist: ['4:\\solo\\only.mp3'], plays: 'only.mp3' },
    {
      name: 'bad files among good ones',
      files: [['good.mp3', LONG], ['bad.mp3', 'not-audio.mp3'], ['empty.mp3', 'empty.mp3'], ['fine.mp3', SHORT]],
      playlist: ['4:\\good.mp3', '4:\\fine.mp3'],
      plays: 'good.mp3',
      refused: ['bad.mp3', 'empty.mp3'],
    },
  ];
  for (const c of cases) {
    await t.test(c.name, async (t) => {
      const dir = folder('opening');
      for (const [name, fixture] of c.files) {
        fs.mkdirSync(path.dirname(path.join(dir, name)), { recursive: true });
        fs.copyFileSync(path.join(FIXTURES, fixture), path.join(dir, name));
      }
      const page = await openPage(t);
      if (c.folder) await (await page.$('#pick-folder')).uploadFile(path.join(dir, c.folder));
      else await (await page.$('#pick-files')).uploadFile(...c.files.map(([name]) => path.join(dir, name)));
      await waitFor(page, () => window.lyrnix.loaded(), 'the files to be launched');
      await page.evaluate(() => window.lyrnix.advance(0.5));
      const playing = new RegExp(` ${c.plays.replace('.', '\\.')} .* playing`);
      assert.match(await page.evaluate(() => window.lyrnix.status()), playing, `${c.plays} plays first`);
      const said = c.refused ? [`${c.refused.length} files were not opened: ${desktopRefusals(dir, c.refused).join('; ')}`] : [];
      assert.deepEqual(await page.evaluate(() => window.lyrnix.messages()), said, 'the refused files are said once, in the desktop\'s words');
      assert.deepEqual(await playlistAfterClosing(page), c.playlist, 'they joined the playlist');
    });
  }
});

test('in real time the phone plays on every screen size: its clock runs, a tap reaches it, all is in view', async (t) => {
  for (const [name, viewport] of Object.entries(SCREENS)) {
    await t.test(name, async (t) => {
      const page = await openPage(t, '', null, viewport);
      // Laid out for the screen: nothing to scroll sideways, and the
      // phone, the picker and the status line in view at once.
      const box = (id) => page.$eval(id, (e) => {
        const r = e.getBoundingClientRect();
        return { left: r.left, right: r.right, top: r.top, bottom: r.bottom };
      });
      const fits = (r) => r.left >= 0 && r.right <= viewport.width && r.top >= 0 && r.bottom <= viewport.height;
      assert.ok(await page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth), 'no sideways scroll');
      for (const id of ['#phone', '#pick-files-button', '#status'])
        assert.ok(fits(await box(id)), `${id} is in view without scrolling (${JSON.stringify(await box(id))})`);

      await choose(page, path.join(FIXTURES, 'len-10.5s-44k-cbr128.mp3'));
      await waitFor(page, () => window.lyrnix.loaded(), 'the song to be launched');
      await waitFor(page, () => window.lyrnix.clock() > 2, 'the clock to pass 2 s', 30000);
      assert.match(await page.$eval('#status', (s) => s.textContent), /playing/, 'the status line says it plays');
      // The joystick's press pauses, by a tap on a phone or a click.
      const centre = await page.evaluate((code) => window.lyrnix.keyCentre(code), KEYS.ok.code);
      if (viewport.hasTouch) await page.touchscreen.tap(centre.x, centre.y);
      else await page.mouse.click(centre.x, centre.y);
      await waitFor(page, () => /paused/.test(window.lyrnix.status()), 'the player to pause');
      const clock = await page.evaluate(() => window.lyrnix.clock());
      await waitFor(page, (c) => window.lyrnix.clock() > c + 0.5, 'the clock to run on while paused', 30000, clock);
    });
  }
});

test('while the phone loads the page says so, keeps a file chosen meanwhile, and says why when it cannot load', async (t) => {
  const context = await browser.createBrowserContext();
  t.after(() => context.close());
  // The program held back until a file is chosen, then given.
  const page = await context.newPage();
  await page.setRequestInterception(true);
  let release;
  const held = new Promise((resolve) => (release = resolve));
  page.on('request', async (request) => {
    if (request.url().endsWith('.wasm')) await held;
    request.continue();
  });
  await page.goto(origin);
  await page.waitForFunction(() => window.lyrnix, { timeout: 30000 });
  assert.ok(await page.$eval('#loading', (l) => !l.hidden && /Loading/.test(l.textContent)), 'the page says the phone loads');
  assert.ok(await page.$('#loading progress'), 'with a progress bar');
  await choose(page, path.join(FIXTURES, 'len-10.5s-44k-cbr128.mp3'));
  await waitFor(page, () => /still loading/.test(window.lyrnix.messages()[0] || ''), 'the page to say the file waits');
  release();
  await page.waitForSelector('body[data-ready]', { timeout: 60000 });
  await waitFor(page, () => window.lyrnix.loaded(), 'the file chosen early to be launched');
  assert.ok(await page.$eval('#loading', (l) => l.hidden), 'the loading line is gone');

  // Without the program, or without the script: a plain word on the page
  // (each in a browser context of its own, which no service worker serves).
  for (const kind of ['wasm', 'js']) {
    const own = await browser.createBrowserContext();
    const broken = await own.newPage();
    const name = new RegExp(`/lyrnix\\.[0-9a-f]{12}\\.${kind}$`);
    await broken.setRequestInterception(true);
    broken.on('request', (request) => (name.test(request.url()) ? request.respond({ status: 404, body: 'not here' }) : request.continue()));
    await broken.goto(origin);
    await waitFor(broken, () => document.getElementById('loading').classList.contains('failed'), `the page to say its ${kind} is missing`);
    const text = await broken.$eval('#loading', (l) => l.textContent);
    assert.match(text, new RegExp(`could not be loaded.*lyrnix\\.([0-9a-f]{12}\\.)?${kind}`), `the reason names the ${kind}: ${text}`);
    await own.close();
  }
});

test("the song reaches the tab's title, the media controls and a screen reader; the keys are named buttons reached by Tab", async (t) => {
  const context = await browser.createBrowserContext();
  t.after(() => context.close());
  const page = await context.newPage();
  // The media controls' handlers, kept where the test can call them as the
  // system would.
  await page.evaluateOnNewDocument(() => {
    window.mediaActions = {};
    const set = navigator.mediaSession.setActionHandler.bind(navigator.mediaSession);
    navigator.mediaSession.setActionHandler = (action, handler) => {
      window.mediaActions[action] = handler;
      set(action, handler);
    };
  });
  await page.setViewport(SCREENS['390x844 at 3x']);
  await page.goto(origin + '?deterministic');
  await page.waitForSelector('body[data-ready]', { timeout: 60000 });
  await choose(page, path.join(FIXTURES, 'len-10.5s-44k-cbr128.mp3'));
  await waitFor(page, () => window.lyrnix.loaded(), 'the song to be launched');
  await page.evaluate(() => window.lyrnix.advance(1));
  const media = () => page.evaluate(() => ({
    title: document.title,
    metadata: navigator.mediaSession.metadata && navigator.mediaSession.metadata.title,
    state: navigator.mediaSession.playbackState,
    words: document.getElementById('screen-words').textContent,
    status: window.lyrnix.status(),
  }));
  let now = await media();
  assert.equal(now.title, 'len-10.5s-44k-cbr128 - Lyrnix', "the tab's title names the song");
  assert.equal(now.metadata, 'len-10.5s-44k-cbr128', 'so do the media controls');
  assert.equal(now.state, 'playing');
  assert.match(now.words, /len-10\.5s-44k-cbr128, playing/, 'the words for a screen reader name the song');
  assert.equal(await page.$eval('#screen-words', (w) => w.getAttribute('aria-live')), 'polite', 'and are said politely');

  // The media controls press the phone's keys: pause, play, next, stop.
  const cases = [
    ['pause', 'paused', /paused/],
    ['play', 'playing', /playing/],
    ['stop', 'none', /stopped/],
    ['play', 'playing', /playing/],
  ];
  for (const [action, state, status] of cases) {
    await page.evaluate((a) => window.mediaActions[a]({ action: a }), action);
    await page.evaluate(() => window.lyrnix.advance(0.5));
    now = await media();
    assert.equal(now.state, state, `after ${action} the media controls say ${state}`);
    assert.match(now.status, status, `after ${action} the phone is ${status.source}`);
  }

  // Chromium's accessibility tree: every drawn key a button by its name.
  const tree = await page.accessibility.snapshot();
  const buttons = [];
  (function visit(node) {
    if (node.role === 'button') buttons.push(node.name);
    for (const child of node.children || []) visit(child);
  })(tree);
  for (const name of ['left soft key', 'right soft key', 'red key', 'volume up', 'volume down', 'joystick press', 'joystick up', 'joystick down', 'joystick left', 'joystick right'])
    assert.ok(buttons.includes(name), `a button named "${name}" (the tree's buttons: ${buttons.join(', ')})`);
  // Tab reaches the pickers, every key and the details; Space on the
  // joystick's press pauses.
  const reached = [];
  for (let i = 0; i < 30; i++) {
    await page.keyboard.press('Tab');
    reached.push(await page.evaluate(() => document.activeElement.getAttribute('aria-label') || document.activeElement.id || document.activeElement.tagName));
  }
  for (const name of ['pick-files', 'pick-folder', 'left soft key', 'joystick press', 'red key', 'SUMMARY'])
    assert.ok(reached.includes(name), `Tab reaches ${name} (${reached.join(', ')})`);
  await page.focus('#keys button[aria-label="joystick press"]');
  await page.keyboard.press('Space');
  await page.evaluate(() => window.lyrnix.advance(0.5));
  assert.match(await page.evaluate(() => window.lyrnix.status()), /paused/, 'Space on the focused joystick press pauses');

  // The red key closes the app: the screen is cleared, the titles let go.
  await page.evaluate(() => document.activeElement.blur());
  await page.keyboard.press('Escape');
  await page.evaluate(() => window.lyrnix.advance(1));
  assert.equal(await page.evaluate(() => window.lyrnix.loaded()), false, 'the app has closed');
  const blank = await page.evaluate(() => {
    const screen = document.getElementById('screen'), empty = document.createElement('canvas');
    empty.width = screen.width;
    empty.height = screen.height;
    return screen.toDataURL() === empty.toDataURL();
  });
  assert.ok(blank, "the closed app's screen is cleared");
  now = await media();
  assert.equal(now.title, 'Lyrnix — an MP3 player for a small phone', "the tab's title is the page's again");
  assert.equal(now.state, 'none', 'the media controls play nothing');
});

test('after one visit the page loads and plays with the server gone, and a browser can install it', async (t) => {
  const own = await serve(WEB); // a server of this test's own, to stop
  t.after(() => own.stop());
  // The browser's own context: the others are private windows, whose pages
  // a browser does not install.
  const page = await browser.defaultBrowserContext().newPage();
  t.after(() => page.close());
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  page.on('console', (message) => ['error', 'warn'].includes(message.type()) && errors.push(`console: ${message.text()}`));
  await page.setViewport(SCREENS['390x844 at 3x']);
  await page.goto(own.origin);
  await page.waitForSelector('body[data-ready]', { timeout: 60000 });
  await waitFor(page, () => navigator.serviceWorker.controller, 'the service worker to take the page');
  const cdp = await page.createCDPSession();
  const { installabilityErrors } = await cdp.send('Page.getInstallabilityErrors');
  assert.deepEqual(installabilityErrors, [], 'Chromium finds the page installable');
  const manifest = await page.evaluate(async () => (await fetch(document.querySelector('link[rel=manifest]').href)).json());
  assert.equal(manifest.display, 'standalone');
  assert.ok(manifest.icons.some((icon) => icon.sizes === '256x256'), 'with the program\'s icon');

  own.stop();
  await page.reload();
  await page.waitForSelector('body[data-ready]', { timeout: 60000 });
  await choose(page, path.join(FIXTURES, 'len-10.5s-44k-cbr128.mp3'));
  await waitFor(page, () => window.lyrnix.loaded(), 'the song to be launched offline');
  await waitFor(page, () => window.lyrnix.clock() > 2, 'the clock to pass 2 s offline', 30000);
  assert.deepEqual(errors, [], 'the page raised no errors');
});

test('a fault in a step of the real-time loop is said on the page, and the clock runs on', async (t) => {
  const page = await openPage(t, '');
  await choose(page, path.join(FIXTURES, 'len-10.5s-44k-cbr128.mp3'));
  await waitFor(page, () => window.lyrnix.loaded(), 'the song to be launched');
  // The next drawing of the screen throws, once.
  await page.evaluate(() => {
    const put = CanvasRenderingContext2D.prototype.putImageData;
    let thrown = false;
    CanvasRenderingContext2D.prototype.putImageData = function (...args) {
      if (thrown) return put.apply(this, args);
      thrown = true;
      throw new Error('a test fault');
    };
  });
  await waitFor(page, () => window.lyrnix.messages().some((m) => /met a fault and runs on: a test fault/.test(m)), 'the fault to be said');
  const clock = await page.evaluate(() => window.lyrnix.clock());
  await waitFor(page, (c) => window.lyrnix.clock() > c + 1, 'the clock to run on after the fault', 30000, clock);
});
