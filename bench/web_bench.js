// The web page's benchmark (make bench-web), in Debian's headless Chromium:
//   - deterministic playback of each bench file in the page (the virtual
//     clock, as fast as it goes, from launch until the app has unloaded)
//     against `lyrnix --headless` of the release build on the same file:
//     CPU per second of audio, the renderer's against the program's. The
//     page's first run of a module runs partly in V8's baseline code until
//     its optimising compiler has caught up with the hot functions, so the
//     same page plays the file twice: cold, then warm;
//   - the page playing the first file in real time: the CPU its processes
//     take, as a share of one core, once the module's optimised code is in
//     place (after half a minute);
//   - the page's first load in a fresh browser context: the bytes that
//     crossed the network, and the time from the navigation to the phone
//     drawn;
//   - the page's files: their sizes as built, gzip'd and brotli'd (the
//     server sends the build's brotli copies to a browser that takes them).
// Runs are repeated (the range is shown, lowest to highest) on a machine
// that may be busy.
//
//   node bench/web_bench.js [RUNS]     with LYRNIX_RELEASE (the release
//   build, its fixtures made with --bench) and LYRNIX_WEB (the page) set.
'use strict';

const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const zlib = require('node:zlib');
const { SOURCE, serve, launch } = require('../tests/web/chromium');

const RELEASE = process.env.LYRNIX_RELEASE || path.join(SOURCE, 'build-release');
const WEB = process.env.LYRNIX_WEB || path.join(SOURCE, 'build-web');
const RUNS = Math.max(1, Number(process.argv[2] || 5));
const FILES = [
  ['bench-10min.mp3', '44.1 kHz stereo 128 kbit/s'],
  ['bench-10min-22k-mono.mp3', '22.05 kHz mono 48 kbit/s'],
  ['bench-10min-8k-mono.mp3', '8 kHz mono 16 kbit/s'],
];
const REAL_TIME_SECONDS = 20, SETTLE_SECONDS = 30;

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'lyrnix-web-bench-'));
const range = (values, digits) => {
  const sorted = [...values].sort((a, b) => a - b);
  const f = (v) => v.toFixed(digits);
  return sorted.length > 1 ? `${f(sorted[0])}–${f(sorted[sorted.length - 1])}` : f(sorted[0]);
};

// Seconds of audio in a file, by ffprobe.
function audioSeconds(file) {
  return Number(execFileSync('ffprobe', ['-v', 'error', '-show_entries', 'format=duration', '-of', 'csv=p=0', file]).toString());
}

// A native headless run of the whole file: its CPU seconds (user and system).
function nativeRun(file) {
  const d0 = fs.mkdtempSync(path.join(work, 'd0-'));
  const out = execFileSync('bash', ['-c', 'TIMEFORMAT="%3U %3S"; { time "$@" >/dev/null; } 2>&1 | tail -n 1', 'bash',
    path.join(RELEASE, 'lyrnix'), '--headless', '--quiet', '--drive', `0=${d0}`, '--drive', `4=${path.dirname(file)}`, file]);
  const [user, system] = out.toString().trim().split(' ').map(Number);
  return user + system;
}

// CPU seconds so far of every process of the browser, by type and id.
async function processTimes(cdp) {
  const { processInfo } = await cdp.send('SystemInfo.getProcessInfo');
  return processInfo;
}

function cpuDelta(before, after, type) {
  let most = 0, all = 0;
  for (const p of after) {
    const earlier = before.find((q) => q.id === p.id);
    const delta = p.cpuTime - (earlier ? earlier.cpuTime : 0);
    all += delta;
    if (!type || p.type === type) most = Math.max(most, delta);
  }
  return { one: most, all };
}

async function openPage(browser, url) {
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  await page.goto(url);
  await page.waitForSelector('body[data-ready]', { timeout: 60000 });
  return { context, page };
}

// The first visit: bytes transferred (as the network sent them, compressed)
// and milliseconds from the navigation to the phone drawn.
async function firstLoad(browser, url) {
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  const cdp = await page.createCDPSession();
  await cdp.send('Network.enable');
  let bytes = 0;
  cdp.on('Network.loadingFinished', (event) => (bytes += event.encodedDataLength));
  await page.goto(url);
  await page.waitForSelector('body[data-ready]', { timeout: 60000 });
  const ms = await page.evaluate(() => performance.getEntriesByName('phone drawn')[0].startTime);
  await context.close();
  return { bytes, ms };
}

async function choose(page, file) {
  await page.mouse.click(2, 2); // a user's gesture, which lets the sound start
  const input = await page.$('#pick-files');
  await input.uploadFile(file);
  await page.waitForFunction(() => window.lyrnix.loaded(), { timeout: 60000, polling: 50 });
}

(async () => {
  for (const [name] of FILES) {
    if (!fs.existsSync(path.join(RELEASE, 'fixtures', name))) throw new Error(`${name} is missing (make bench-web makes it)`);
  }
  const server = await serve(WEB), origin = server.origin;
  // Sound plays without a click here, as it does on a page the user has clicked.
  const browser = await launch(path.join(work, 'chromium'), ['--autoplay-policy=no-user-gesture-required']);
  const cdp = await browser.target().createCDPSession();
  const rows = [];
  try {
    for (const [name, label] of FILES) {
      const file = path.join(RELEASE, 'fixtures', name), audio = audioSeconds(file);
      const native = [], cold = [], warm = [], coldRatio = [], warmRatio = [], pathRatio = [];
      for (let run = 0; run < RUNS; run++) {
        const nativeCpu = nativeRun(file);
        const { context, page: tab } = await openPage(browser, origin + '?deterministic');
        await choose(tab, file);
        const cpu = [];
        for (let round = 0; round < 2; round++) {
          const before = await processTimes(cdp);
          const result = await tab.evaluate((p) => window.lyrnix.replay(p, '', false), '4:\\' + name);
          const after = await processTimes(cdp);
          if (result.error) throw new Error(`the page's run of ${name} failed: ${result.error}`);
          cpu.push(cpuDelta(before, after, 'renderer').one);
        }
        // The user's own way, warm: the file picked again, stored, launched
        // and played to its end by the page's phone.
        const start = await processTimes(cdp);
        await choose(tab, file);
        await tab.evaluate((s) => window.lyrnix.advance(s), audio + 5);
        const end = await processTimes(cdp);
        pathRatio.push(cpuDelta(start, end, 'renderer').one / nativeCpu);
        await context.close();
        native.push(audio / nativeCpu);
        cold.push(audio / cpu[0]);
        warm.push(audio / cpu[1]);
        coldRatio.push(cpu[0] / nativeCpu);
        warmRatio.push(cpu[1] / nativeCpu);
      }
      rows.push(`| ${label} | ${range(native, 0)} | ${range(cold, 0)} | ${range(warm, 0)} | ${range(coldRatio, 2)} | ${range(warmRatio, 2)} | ${range(pathRatio, 2)} |`);
    }
    console.log(`Deterministic playback, seconds of audio per CPU second (${RUNS} runs):\n`);
    console.log('| file | native headless | page, cold | page, warm | page × native, cold | page × native, warm | user\'s path × native, warm |');
    console.log('|---|---:|---:|---:|---:|---:|---:|');
    for (const row of rows) console.log(row);

    // Real time: the first file plays while the page's processes are watched.
    const { context, page: tab } = await openPage(browser, origin);
    await choose(tab, path.join(RELEASE, 'fixtures', FILES[0][0]));
    await new Promise((r) => setTimeout(r, SETTLE_SECONDS * 1000));
    const clock0 = await tab.evaluate(() => window.lyrnix.clock());
    const before = await processTimes(cdp);
    await new Promise((r) => setTimeout(r, REAL_TIME_SECONDS * 1000));
    const after = await processTimes(cdp);
    const clock1 = await tab.evaluate(() => window.lyrnix.clock());
    const status = await tab.evaluate(() => window.lyrnix.status());
    await context.close();
    const renderer = cpuDelta(before, after, 'renderer');
    console.log(`\nPlaying in real time for ${REAL_TIME_SECONDS} s, ${SETTLE_SECONDS} s after the start (the phone's clock moved ${(clock1 - clock0).toFixed(1)} s; ${status.trim()}):`);
    console.log(`the page's renderer ${((100 * renderer.one) / REAL_TIME_SECONDS).toFixed(2)} % of a core, all of Chromium's processes ${((100 * renderer.all) / REAL_TIME_SECONDS).toFixed(2)} %`);

    const loads = [];
    for (let run = 0; run < RUNS; run++) loads.push(await firstLoad(browser, origin));
    console.log(`\nFirst load: ${range(loads.map((l) => l.bytes / 1e6), 2)} MB transferred, the phone drawn ${range(loads.map((l) => l.ms), 0)} ms after the navigation`);

    // The page's files (not the build's compressed copies).
    console.log('\n| file | as built | gzip -9 | brotli -q 11 |\n|---|---:|---:|---:|');
    const kb = (n) => `${(n / 1024).toFixed(0)} KB`;
    const total = [0, 0, 0];
    for (const name of fs.readdirSync(WEB).filter((n) => !/\.(br|gz)$/.test(n)).sort()) {
      const data = fs.readFileSync(path.join(WEB, name));
      const sizes = [data.length, zlib.gzipSync(data, { level: 9 }).length,
        zlib.brotliCompressSync(data, { params: { [zlib.constants.BROTLI_PARAM_QUALITY]: 11 } }).length];
      sizes.forEach((s, i) => (total[i] += s));
      console.log(`| ${name} | ${sizes.map(kb).join(' | ')} |`);
    }
    console.log(`| all | ${total.map(kb).join(' | ')} |`);
  } finally {
    await browser.close();
    server.stop();
    fs.rmSync(work, { recursive: true, force: true });
  }
})().catch((e) => {
  console.error(`web_bench: ${e.message || e}`);
  process.exit(1);
});
