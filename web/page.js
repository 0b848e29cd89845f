// The page around the phone (appended to the module's script): the phone's
// front on a canvas, its keys under the keyboard, the mouse and a finger,
// its sound through Web Audio, MP3s from the file and folder pickers or
// dropped on the page put into drive 4:, drive 0: (the settings) and the
// music kept in the browser's IndexedDB, and a conversion's file offered as
// a download. Nothing leaves the browser.
//
// With ?deterministic in its address the page runs its clock only when told
// (window.lyrnix, for the tests), as `lyrnix --headless` does.
'use strict';

(function () {
  const deterministic = new URLSearchParams(location.search).has('deterministic');
  const DRIVE0 = '/lyrnix/0', DRIVE4 = '/lyrnix/4', OUT = '/lyrnix/out', INCOMING = '/lyrnix/in';
  // The phone's front and its screen, in front units, and the joystick's
  // press, as the module has them (read once it is there).
  let FRONT_W, FRONT_H, SCREEN_X, SCREEN_Y, SCREEN_W, SCREEN_H, ENTER;
  const MB = 1024 * 1024;
  // The largest file the page takes, what it holds at once in its memory,
  // and what of drive 4: it keeps in the browser's storage.
  const LARGEST_FILE = 200 * MB, MOST_MUSIC = 1024 * MB, MOST_KEPT = 200 * MB;
  // How often the real-time page moves the phone's clock on (each step
  // wakes the browser): seldom while nothing is held, often while a key is
  // held so that its repeats come evenly. Keys act at once in between.
  const STEP_MS = 250, HELD_STEP_MS = 50;
  const $ = (id) => document.getElementById(id);

  const api = {};
  function bind() {
    const c = (name, ret, args) => (api[name] = Module.cwrap('web_' + name, ret, args));
    c('start', null, ['number']);
    c('missing_entries', 'string', []);
    c('saved_first', 'string', []);
    c('saved_playlist', 'string', []);
    c('check_file', 'number', ['string', 'string']);
    c('folder_mp3s', 'string', ['string', 'string']);
    c('phone_path', 'string', ['string']);
    c('open', null, ['string', 'number']);
    c('launch', null, ['string']);
    c('run_to', null, ['number']);
    c('clock', 'number', []);
    c('loaded', 'number', []);
    c('save_settings', null, []);
    c('close', null, []);
    c('status', 'string', []);
    c('news', 'number', []);
    c('take_notes', 'string', []);
    c('take_downloads', 'string', []);
    c('framebuffer', 'number', []);
    c('redraws', 'number', []);
    c('draw_log', 'string', []);
    c('front', 'number', ['number']);
    c('front_dirty', 'number', []);
    c('key_at', 'number', ['number', 'number']);
    c('key_box', 'number', ['number']);
    c('hover', null, ['number']);
    c('key_for', 'number', ['string']);
    c('key', null, ['number', 'number']);
    c('key_code', 'number', ['string']);
    c('replay', null, ['string', 'string', 'number']);
    c('decode', null, ['string']);
    c('keys', 'string', []);
    c('title', 'string', []);
    c('play_state', 'number', []);
    c('screen_text', 'string', []);
    c('geometry', 'number', []);
    [FRONT_W, FRONT_H, SCREEN_X, SCREEN_Y, SCREEN_W, SCREEN_H] = intsAt(api.geometry(), 6);
    ENTER = api.key_code('ok');
  }
  // A view of the module's memory: taken after the call that gave the
  // pointer and used before the next call, because any call may grow the
  // memory, and growing it detaches every view taken before.
  const bytesAt = (pointer, length) => Module.HEAPU8.subarray(pointer, pointer + length);
  const intsAt = (pointer, count) => Module.HEAP32.subarray(pointer >> 2, (pointer >> 2) + count);
  const lines = (text) => text.split('\n').filter((line) => line !== '');
  const baseName = (path) => path.slice(path.lastIndexOf('/') + 1);

  // ------------------------------------------------------------ messages

  function say(text) {
    const list = $('messages');
    const item = document.createElement('li');
    item.textContent = text;
    list.prepend(item);
    while (list.children.length > 6) list.lastChild.remove();
  }

  // ------------------------------------------------------------ storage

  // IndexedDB keeps drive 0: whole and drive 4:'s music up to MOST_KEPT, a
  // record per file by its path under /lyrnix.
  const store = {
    db: null,
    refused: '', // why the browser gave no storage
    kept: new Map(), // path -> size, of what the store holds
    open() {
      return new Promise((resolve) => {
        let request;
        const refused = (why) => {
          this.refused = String((why && why.message) || why || 'refused');
          resolve(null);
        };
        try {
          request = indexedDB.open('lyrnix', 1);
        } catch (e) {
          refused(e);
          return;
        }
        request.onupgradeneeded = () => request.result.createObjectStore('files');
        request.onsuccess = () => resolve((this.db = request.result));
        request.onerror = () => refused(request.error);
      });
    },
    // Every kept file: {key, data}.
    all() {
      if (!this.db) return Promise.resolve([]);
      return new Promise((resolve) => {
        const out = [];
        const cursor = this.db.transaction('files').objectStore('files').openCursor();
        cursor.onsuccess = () => {
          const at = cursor.result;
          if (!at) return resolve(out);
          out.push({ key: at.key, data: at.value });
          at.continue();
        };
        cursor.onerror = () => resolve(out);
      });
    },
    // Writes ({key, data}) and deletes (keys) in one transaction; resolves to
    // an error or null.
    change(puts, deletes) {
      if (!this.db) return Promise.resolve(new Error('this browser keeps no files for the page'));
      return new Promise((resolve) => {
        let tx;
        try {
          tx = this.db.transaction('files', 'readwrite');
          const files = tx.objectStore('files');
          for (const put of puts) files.put(put.data, put.key);
          for (const path of deletes) files.delete(path);
        } catch (e) {
          resolve(e);
          return;
        }
        tx.oncomplete = () => {
          for (const put of puts) this.kept.set(put.key, put.data.length);
          for (const path of deletes) this.kept.delete(path);
          resolve(null);
        };
        tx.onabort = tx.onerror = () => resolve(tx.error || new Error('not stored'));
        if (tx.commit) tx.commit(); // at once: the page may be going away
      });
    },
    keptMusic() {
      let bytes = 0;
      this.kept.forEach((size, key) => {
        if (key.startsWith('4/')) bytes += size;
      });
      return bytes;
    },
  };

  function why(error) {
    return error && error.name === 'QuotaExceededError' ? 'the browser\'s storage is full' : String(error && error.message || error);
  }

  // Every file under a folder of the page's memory: {path, info}.
  function walk(folder, out = []) {
    let names = [];
    try {
      names = FS.readdir(folder);
    } catch (e) {
      return out;
    }
    for (const name of names) {
      if (name === '.' || name === '..') continue;
      const path = folder + '/' + name;
      const info = FS.stat(path);
      if (FS.isDir(info.mode)) walk(path, out);
      else if (FS.isFile(info.mode)) out.push({ path, info });
    }
    return out;
  }

  const saved0 = new Map(); // drive 0:'s files as last stored: path -> mtime and size
  let saving = Promise.resolve();

  // Stores what changed on drive 0: since the last time.
  function keepDrive0() {
    saving = saving.then(async () => {
      const puts = [], seen = new Set();
      for (const file of walk(DRIVE0)) {
        const key = file.path.slice('/lyrnix/'.length), stamp = file.info.mtime.getTime() + ':' + file.info.size;
        seen.add(key);
        if (saved0.get(key) !== stamp) puts.push({ key, data: FS.readFile(file.path), stamp });
      }
      const deletes = [...saved0.keys()].filter((key) => !seen.has(key));
      if (!puts.length && !deletes.length) return;
      const error = await store.change(puts, deletes);
      if (error) {
        say('The settings could not be kept for your next visit: ' + why(error) + '.');
        return;
      }
      for (const put of puts) saved0.set(put.key, put.stamp);
      for (const key of deletes) saved0.delete(key);
    });
    return saving;
  }

  // Puts the kept files back into the page's memory before the phone starts.
  async function restore() {
    if (!(await store.open()))
      say(`This browser gives the page no storage (${store.refused}): the settings and the music last only while the page is open.`);
    for (const kept of await store.all()) {
      const path = '/lyrnix/' + kept.key;
      FS.mkdirTree(path.slice(0, path.lastIndexOf('/')));
      FS.writeFile(path, kept.data);
      store.kept.set(kept.key, kept.data.length);
      if (kept.key.startsWith('0/')) {
        const info = FS.stat(path);
        saved0.set(kept.key, info.mtime.getTime() + ':' + info.size);
      }
    }
  }

  // ------------------------------------------------------------ sound

  // The melody player's 16 kHz samples queued back to back a little ahead,
  // in an audio context at 16 kHz where the browser takes one (it converts
  // to the device's rate itself), else resampled here (linear, carried
  // across calls). What a step of the clock made goes to Web Audio as one
  // chunk.
  const sound = {
    ctx: null,
    next: 0, // the context's time where the next chunk starts
    pos: 0,
    last: 0,
    pending: new Float32Array(32000),
    count: 0,
    fed: false, // samples came during the last step
    LEAD: 0.6, // seconds queued ahead: more than a step of the clock
    start() {
      // Only in a user's gesture: a context made without one stays mute
      // (and the browser warns of it).
      if (deterministic || (navigator.userActivation && !navigator.userActivation.isActive)) return;
      if (!this.ctx) {
        const Context = window.AudioContext || window.webkitAudioContext;
        if (!Context) return;
        try {
          this.ctx = new Context({ latencyHint: 'playback', sampleRate: 16000 });
        } catch (e) {
          this.ctx = new Context({ latencyHint: 'playback' });
        }
        this.ctx.onstatechange = () => showNotice();
      }
      if (this.ctx.state !== 'running') this.ctx.resume().then(showNotice, showNotice);
    },
    running() {
      return this.ctx && this.ctx.state === 'running';
    },
    take(pointer, count) {
      if (!this.running()) return;
      this.fed = true;
      const samples = Module.HEAP16, from = pointer >> 1;
      if (this.count + count > this.pending.length) this.queue();
      for (let i = 0; i < count && this.count < this.pending.length; i++) this.pending[this.count++] = samples[from + i] / 32768;
    },
    flush() {
      if (this.count) this.queue();
    },
    queue() {
      const input = this.pending, total = this.count, rate = this.ctx.sampleRate, step = 16000 / rate;
      this.count = 0;
      let out = input, n = total;
      if (rate !== 16000) {
        out = new Float32Array(Math.ceil((total - this.pos) / step) + 1);
        let pos = this.pos;
        for (n = 0; pos < total - 1; pos += step) {
          const i = Math.floor(pos), f = pos - i, a = i < 0 ? this.last : input[i];
          out[n++] = a + (input[i + 1] - a) * f;
        }
        this.pos = pos - total;
        this.last = input[total - 1];
      }
      if (!n) return;
      const buffer = this.ctx.createBuffer(1, n, rate);
      buffer.copyToChannel(out.subarray(0, n), 0);
      const node = this.ctx.createBufferSource();
      node.buffer = buffer;
      node.connect(this.ctx.destination);
      if (this.next < this.ctx.currentTime + 0.01) this.next = this.ctx.currentTime + this.LEAD;
      node.start(this.next);
      this.next += n / rate;
    },
    ahead() {
      return this.running() ? this.next - this.ctx.currentTime : 0;
    },
  };
  Module.lyrnixSound = (pointer, count) => sound.take(pointer, count);

  // ------------------------------------------------------------ the phone on the canvas

  const view = {
    canvas: null,
    ctx: null,
    scale: 0,
    front: null, // ImageData of the whole front
    frontPointer: 0,
    screen: null, // the phone's screen at 1x, laid over the front and scaled by the browser
    screenImage: null,
    redraws: -1,
  };

  // The largest whole scale at which the front fits its box, in device
  // pixels, so that every pixel of the phone's screen is a sharp square.
  function layout() {
    const box = $('phone-box');
    const dpr = window.devicePixelRatio || 1;
    // Under the phone, room for the notice and the status line (two lines each).
    const below = 2 * parseFloat(getComputedStyle($('status')).lineHeight) + ($('notice').hidden ? 0 : $('notice').getBoundingClientRect().height + 8) + 24;
    const top = $('phone-front').getBoundingClientRect().top;
    const width = Math.max(box.clientWidth, 120), height = Math.max(window.innerHeight - top - below, 200);
    const fit = Math.min(width / FRONT_W, height / FRONT_H) * dpr;
    const scale = Math.max(1, Math.min(16, Math.floor(fit)));
    const css = (units) => (units * scale) / dpr + 'px';
    view.canvas.style.width = css(FRONT_W);
    view.canvas.style.height = css(FRONT_H);
    Object.assign(view.screen.style, { left: css(SCREEN_X), top: css(SCREEN_Y), width: css(SCREEN_W), height: css(SCREEN_H) });
    for (const button of $('keys').children) {
      const [x, y, w, h] = intsAt(api.key_box(Number(button.dataset.code)), 4);
      Object.assign(button.style, { left: css(x), top: css(y), width: css(w), height: css(h) });
    }
    if (scale === view.scale) return;
    view.scale = scale;
    view.canvas.width = FRONT_W * scale;
    view.canvas.height = FRONT_H * scale;
    view.frontPointer = api.front(scale);
    view.front = new ImageData(FRONT_W * scale, FRONT_H * scale);
    api.front_dirty();
    copyFront(0, 0, FRONT_W * scale, FRONT_H * scale);
    paintScreen();
  }

  function copyFront(x, y, w, h) {
    const stride = FRONT_W * view.scale * 4, data = view.front.data;
    const bytes = bytesAt(view.frontPointer, stride * FRONT_H * view.scale);
    for (let row = y; row < y + h; row++) {
      const from = row * stride + x * 4;
      data.set(bytes.subarray(from, from + w * 4), from);
    }
    view.ctx.putImageData(view.front, 0, 0, x, y, w, h);
  }

  function paintFront() {
    const [x, y, w, h] = intsAt(api.front_dirty(), 4);
    if (w > 0 && h > 0) copyFront(x, y, w, h);
  }

  function paintScreen() {
    const ctx = view.screen.getContext('2d');
    if (state.started && !state.loaded) {
      ctx.clearRect(0, 0, SCREEN_W, SCREEN_H); // the closed app leaves nothing on the screen
      return;
    }
    const rgb = bytesAt(api.framebuffer(), SCREEN_W * SCREEN_H * 3);
    const rgba = view.screenImage.data;
    for (let i = 0, j = 0; i < rgb.length; i += 3, j += 4) {
      rgba[j] = rgb[i];
      rgba[j + 1] = rgb[i + 1];
      rgba[j + 2] = rgb[i + 2];
      rgba[j + 3] = 255;
    }
    ctx.putImageData(view.screenImage, 0, 0);
  }

  // Everything the phone changed since the last look.
  function refresh() {
    paintFront();
    const redraws = api.redraws();
    if (redraws !== view.redraws) {
      view.redraws = redraws;
      paintScreen();
      showStatus();
      followSong();
    }
    if (api.news()) {
      for (const note of lines(api.take_notes())) say(note);
      for (const path of lines(api.take_downloads())) offerDownload(path);
    }
    const loaded = !!api.loaded();
    if (loaded !== state.loaded) {
      state.loaded = loaded;
      if (!loaded) {
        keepDrive0();
        lookAtPlaylist();
      }
      paintScreen();
      showNotice();
      showStatus();
      followSong();
    }
    if (deterministic) showStatus();
  }

  // The player's state as a line, as the screen changes (a change of the
  // page's text costs the browser a layout and a frame).
  function showStatus() {
    // Without the clock and the play time in real time: the line then
    // changes only with the state.
    let text = api.status().replace(/^\[[^\]]*\] /, '');
    if (!deterministic) text = text.replace(/^\d+:\d\d\s+/, '');
    if (!state.loaded) text = state.started ? 'Lyrnix has closed' : 'Lyrnix is not running';
    if ($('status').textContent !== text) $('status').textContent = text;
  }

  // ------------------------------------------------------------ the song outside the page

  // The tab's title, the system's media controls (a phone's lock screen, a
  // keyboard's media keys) and a screen reader follow the phone: the song's
  // name, whether it plays, and the screen's words, said politely.
  const PAGE_TITLE = document.title;
  function followSong() {
    const title = api.title(), playing = api.play_state();
    const tab = title ? `${title} - Lyrnix` : PAGE_TITLE;
    if (document.title !== tab) document.title = tab;
    if (navigator.mediaSession) {
      const session = navigator.mediaSession, playback = ['none', 'paused', 'playing'][playing];
      if (typeof MediaMetadata === 'function' && (session.metadata ? session.metadata.title : '') !== title)
        session.metadata = title ? new MediaMetadata({ title, artist: 'Lyrnix' }) : null;
      if (session.playbackState !== playback) session.playbackState = playback;
    }
    const words = [title && `${title}, ${['stopped', 'paused', 'playing'][playing]}`, ...lines(api.screen_text())].filter(Boolean).join('. ');
    if ($('screen-words').textContent !== words) $('screen-words').textContent = words;
  }

  // The media controls press the phone's own keys: play starts (left soft
  // key) or resumes (the joystick's press), pause is that press, stop the
  // left soft key, previous and next the joystick's left and right. While
  // the app is closed, play starts the saved playlist.
  function wireMediaKeys() {
    if (!navigator.mediaSession) return;
    const tap = (name) => {
      const code = api.key_code(name);
      keyDown(code);
      keyUp(code);
    };
    const actions = {
      play: () => {
        if (!state.loaded) {
          if (state.saved) launch(state.saved);
        } else if (api.play_state() === 1) tap('ok');
        else if (api.play_state() === 0) tap('left-soft');
      },
      pause: () => api.play_state() === 2 && tap('ok'),
      stop: () => api.play_state() !== 0 && tap('left-soft'),
      previoustrack: () => tap('left'),
      nexttrack: () => tap('right'),
    };
    for (const action of Object.keys(actions)) {
      try {
        navigator.mediaSession.setActionHandler(action, () => {
          gesture();
          actions[action]();
        });
      } catch (e) {
        // an action this browser does not know
      }
    }
  }

  // The drawn keys as buttons laid over them (the pointer goes through
  // them to the drawing): reached by Tab, pressed by Enter or Space, named
  // for a screen reader.
  function keyButtons() {
    for (const line of lines(api.keys())) {
      const code = Number(line.slice(0, line.indexOf(' '))), name = line.slice(line.indexOf(' ') + 1);
      const button = document.createElement('button');
      button.type = 'button';
      button.dataset.code = code;
      button.setAttribute('aria-label', name);
      let down = false;
      const press = (event) => {
        event.preventDefault();
        event.stopPropagation();
        gesture();
        if (!down) keyDown(code);
        down = true;
      };
      const release = (event) => {
        event.stopPropagation();
        if (down) keyUp(code);
        down = false;
      };
      button.addEventListener('keydown', (e) => (e.key === 'Enter' || e.key === ' ') && press(e));
      button.addEventListener('keyup', (e) => (e.key === 'Enter' || e.key === ' ') && release(e));
      button.addEventListener('blur', release);
      // A screen reader's activation comes as a click alone.
      button.addEventListener('click', (e) => {
        if (e.detail !== 0 || down) return;
        press(e);
        release(e);
      });
      $('keys').append(button);
    }
  }

  // ------------------------------------------------------------ keys

  const state = { ready: false, loaded: false, started: false, pointerKey: 0, keys: new Map(), saved: '' };

  function gesture() {
    sound.start();
  }

  // A phone key pressed on the page. While the app is closed, the joystick's
  // press starts the saved playlist again.
  function keyDown(code) {
    if (!state.loaded && code === ENTER && state.saved) {
      launch(state.saved);
      return;
    }
    api.key(code, 1);
    refresh();
  }

  function keyUp(code) {
    api.key(code, 0);
    refresh();
  }

  function onKey(event, down) {
    if (event.target.closest && event.target.closest('input, textarea, select, button, a')) return;
    const code = api.key_for(event.key);
    if (!code) return;
    event.preventDefault();
    if (down) gesture();
    if (down && !event.repeat && !state.keys.has(event.key)) {
      state.keys.set(event.key, code);
      keyDown(code);
    } else if (!down && state.keys.has(event.key)) {
      state.keys.delete(event.key);
      keyUp(code);
    }
  }

  function releaseAll() {
    for (const code of state.keys.values()) keyUp(code);
    state.keys.clear();
    if (state.pointerKey) keyUp(state.pointerKey);
    state.pointerKey = 0;
  }

  function frontPoint(event) {
    const rect = view.canvas.getBoundingClientRect();
    return [
      Math.floor(((event.clientX - rect.left) * view.canvas.width) / rect.width),
      Math.floor(((event.clientY - rect.top) * view.canvas.height) / rect.height),
    ];
  }

  // A pointer (mouse or finger) holds the drawn key it went down on until it
  // comes up, wherever it has moved meanwhile.
  function wirePointer() {
    const canvas = view.canvas;
    canvas.addEventListener('pointerdown', (event) => {
      gesture();
      if (state.pointerKey || event.button > 0) return;
      const code = api.key_at(...frontPoint(event));
      if (!code) return;
      event.preventDefault();
      canvas.setPointerCapture(event.pointerId);
      state.pointerKey = code;
      keyDown(code);
    });
    const up = () => {
      if (!state.pointerKey) return;
      keyUp(state.pointerKey);
      state.pointerKey = 0;
    };
    canvas.addEventListener('pointerup', up);
    canvas.addEventListener('pointercancel', up);
    canvas.addEventListener('pointermove', (event) => {
      if (event.pointerType !== 'mouse') return;
      api.hover(api.key_at(...frontPoint(event)));
      paintFront();
    });
    canvas.addEventListener('pointerleave', () => {
      api.hover(0);
      paintFront();
    });
    canvas.addEventListener('contextmenu', (event) => event.preventDefault());
  }

  // ------------------------------------------------------------ music

  // Files chosen or dropped before the phone is ready wait for it.
  let phoneReady;
  let adding = new Promise((resolve) => (phoneReady = resolve));

  // The page follows the phone once the app is launched.
  function launched() {
    state.started = true;
    keepDrive0(); // the settings the closed app wrote
    lastWall = performance.now();
    refresh();
  }

  function launch(phonePath) {
    gesture();
    api.launch(phonePath);
    launched();
  }

  // Puts what the user gives on drive 4: and opens it as the desktop opens
  // files and folders: `items` are files ({file, path}) and folders
  // ({folder, files: [{file, path}]}), each path relative to the drive.
  function addFiles(items) {
    gesture();
    adding = adding.then(() => addNow(items)).catch((e) => say('Could not add the files: ' + e));
    return adding;
  }

  function musicBytes() {
    let bytes = 0;
    for (const file of walk(DRIVE4)) bytes += file.info.size;
    return bytes;
  }

  // What the desktop takes of a folder, in its order (the module says which:
  // its own MP3s, not its subfolders').
  function folderMp3s(item) {
    const byPath = new Map(item.files.map((entry) => [entry.path, entry]));
    return lines(api.folder_mp3s(item.folder, [...byPath.keys()].join('\n'))).map((path) => byPath.get(path));
  }

  // Puts one file on drive 4: once it passes the desktop's check under a
  // name of its own (a bad file never replaces a good one); its host path
  // and bytes, or null.
  async function stage({ file, path }) {
    if (file.size > LARGEST_FILE) {
      say(`${path} is too large (${Math.round(file.size / MB)} MB): the page takes files up to ${LARGEST_FILE / MB} MB.`);
      return null;
    }
    if (musicBytes() + file.size > MOST_MUSIC) {
      say(`${path} was not added: the page holds up to ${MOST_MUSIC / MB} MB of music at once. Reload the page to start afresh.`);
      return null;
    }
    let data;
    try {
      data = new Uint8Array(await file.arrayBuffer());
    } catch (e) {
      say(`Cannot read ${path}: ${e.message || e}`);
      return null;
    }
    const incoming = INCOMING + '/file';
    FS.writeFile(incoming, data);
    if (!api.check_file(incoming, path)) {
      FS.unlink(incoming); // why is said when the files open
      return null;
    }
    const target = DRIVE4 + '/' + path;
    FS.mkdirTree(target.slice(0, target.lastIndexOf('/')));
    FS.rename(incoming, target);
    return { target, data };
  }

  // Keeps a staged file in the browser's storage while there is room for
  // it; whether it is kept.
  async function keep({ target, data }) {
    const key = target.slice('/lyrnix/'.length);
    if (store.keptMusic() - (store.kept.get(key) || 0) + data.length > MOST_KEPT) return false;
    const error = await store.change([{ key, data }], []);
    if (error) say(`${target.slice(DRIVE4.length + 1)} is not kept for your next visit: ${why(error)}.`);
    return !error;
  }

  async function addNow(items) {
    const staged = [];
    let unkept = 0;
    for (const entry of items.flatMap((item) => (item.folder ? folderMp3s(item) : [item]))) {
      const file = await stage(entry);
      if (!file) continue;
      staged.push(file.target);
      if (!(await keep(file))) unkept++;
    }
    if (unkept) say(`${unkept} file(s) are beyond the ${MOST_KEPT / MB} MB the page keeps: choose them again on your next visit.`);
    if (replayNext !== null && staged.length) {
      const script = replayNext;
      replayNext = null;
      replay(api.phone_path(staged[0]), script);
      return;
    }
    // Several given, or a folder, join the playlist even where one is left.
    const together = items.length > 1 || items.some((item) => item.folder);
    api.open(staged.join('\n'), together ? 1 : 0);
    if (api.loaded()) launched();
    else refresh();
  }

  function pickedFiles(input, fromFolder) {
    if (!state.ready && input.files.length) say('The phone is still loading: the files open when it is ready.');
    const files = [...input.files];
    input.value = '';
    input.blur(); // the keyboard goes back to the phone
    if (!files.length) return;
    // A folder's files come with their paths in it, its name first.
    const folder = fromFolder ? (files[0].webkitRelativePath || '').split('/')[0] : '';
    if (folder) addFiles([{ folder, files: files.map((file) => ({ file, path: file.webkitRelativePath })) }]);
    else addFiles(files.map((file) => ({ file, path: file.name })));
  }

  // Dropped files and folders (a folder's own files: the desktop takes no
  // subfolder's).
  async function dropped(transfer) {
    const readAll = (reader) =>
      new Promise((resolve) => {
        const all = [];
        const next = () =>
          reader.readEntries((batch) => (batch.length ? (all.push(...batch), next()) : resolve(all)), () => resolve(all));
        next();
      });
    const fileOf = (entry) => new Promise((resolve) => entry.file(resolve, () => resolve(null)));
    const fileItem = async (entry) => {
      const file = await fileOf(entry);
      return file && { file, path: entry.fullPath.replace(/^\//, '') };
    };
    const items = [];
    const entries = [...(transfer.items || [])].map((item) => item.webkitGetAsEntry && item.webkitGetAsEntry()).filter(Boolean);
    for (const entry of entries) {
      if (entry.isFile) items.push(await fileItem(entry));
      else if (entry.isDirectory) {
        const files = [];
        for (const child of await readAll(entry.createReader())) if (child.isFile) files.push(await fileItem(child));
        items.push({ folder: entry.name, files: files.filter(Boolean) });
      }
    }
    if (!entries.length) for (const file of transfer.files) items.push({ file, path: file.name });
    const given = items.filter(Boolean);
    if (given.length) addFiles(given);
  }

  function offerDownload(path) {
    let data;
    try {
      data = FS.readFile(path);
    } catch (e) {
      say('The converted file cannot be read: ' + e);
      return;
    }
    const name = baseName(path);
    const link = document.createElement('a');
    link.href = URL.createObjectURL(new Blob([data], { type: 'audio/wav' }));
    link.download = name;
    link.textContent = `Download ${name} (${Math.round(data.length / 1024)} KB)`;
    const item = document.createElement('li');
    item.append(link);
    $('downloads').prepend(item);
    $('downloads-box').hidden = false;
    say(`Converted: ${name} is ready to download.`);
  }

  // ------------------------------------------------------------ notices

  // While the app is closed: what the joystick's press would start, and the
  // playlist's entries whose files the page does not have.
  function lookAtPlaylist() {
    const missing = lines(api.missing_entries());
    if (missing.length)
      say(`These playlist entries need their files again (choose them once more): ${missing.join(', ')}.`);
    state.saved = api.saved_first();
    if (missing.includes(state.saved)) state.saved = '';
  }

  function showNotice() {
    let text = '';
    if (!state.loaded) {
      if (state.saved) text = `Press OK (Enter) to play the playlist from ${state.saved}, or choose MP3 files.`;
      else text = 'Choose MP3 files, or drop them onto the page.';
      if (state.started) text = 'Lyrnix has closed. ' + text;
    } else if (!deterministic && !sound.running()) {
      text = 'Click the page or press a key to hear the sound.';
    }
    $('notice').textContent = text;
    if ($('notice').hidden !== !text) {
      $('notice').hidden = !text;
      if (view.canvas) layout(); // the phone makes room for it, or takes the room back
    }
  }

  // ------------------------------------------------------------ the clock

  let lastWall = 0;

  // Real time: the clock follows the wall clock; while sound flows, it keeps
  // the queued sound a little ahead of what the speakers play.
  function step() {
    const now = performance.now();
    const elapsed = Math.min((now - lastWall) / 1000, 1);
    lastWall = now;
    if (!state.loaded) return;
    let target = api.clock() + elapsed;
    if (sound.fed) {
      const ahead = sound.ahead();
      if (ahead > 3 * sound.LEAD) target = api.clock();
      else if (ahead < sound.LEAD / 2) target += sound.LEAD / 2;
    }
    sound.fed = false;
    api.run_to(target);
    sound.flush();
    refresh();
  }

  // A step that threw: said on the page once per kind of fault; the clock
  // goes on with the next step.
  const faults = new Set();
  function stepFailed(error) {
    const text = String((error && error.message) || error);
    if (faults.has(text)) return;
    faults.add(text);
    say(`The page met a fault and runs on: ${text}.`);
  }

  // Leaving or hiding the page: the settings as they are now, kept.
  function keepSettings() {
    if (state.loaded) api.save_settings();
    return keepDrive0();
  }

  // ------------------------------------------------------------ tests

  let replayNext = null;

  // A whole run as `lyrnix --headless` makes it (with --record unless told
  // not to); its outputs in OUT.
  function replay(phonePath, script, record = true) {
    for (const file of walk(OUT)) FS.unlink(file.path);
    const start = performance.now();
    api.replay(phonePath, script, record ? 1 : 0);
    const ms = performance.now() - start;
    refresh();
    document.body.dataset.replay = 'done';
    return { ms, error: FS.readFile(OUT + '/error', { encoding: 'utf8' }) };
  }

  function base64(bytes) {
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return btoa(text);
  }

  // What the tests drive in the deterministic mode.
  window.lyrnix = {
    deterministic,
    // The next file chosen is run through `script` (a key script, "" plays
    // it once) from launch to unload, as `lyrnix --headless --record` runs it.
    replayNext(script) {
      replayNext = script;
      delete document.body.dataset.replay;
    },
    replay,
    advance(seconds) {
      if (state.loaded) api.run_to(api.clock() + seconds);
      refresh();
    },
    clock: () => api.clock(),
    status: () => api.status(),
    drawLog: () => api.draw_log(),
    screen: () => base64(bytesAt(api.framebuffer(), SCREEN_W * SCREEN_H * 3)),
    file(path) {
      try {
        return base64(FS.readFile(path));
      } catch (e) {
        return null;
      }
    },
    outFile: (name) => window.lyrnix.file(OUT + '/' + name),
    decode(path) {
      api.decode(path);
      const format = FS.readFile(OUT + '/kit.txt', { encoding: 'utf8' }).split(' ').map(Number);
      return { rate: format[0], channels: format[1], samples: window.lyrnix.file(OUT + '/kit.pcm') };
    },
    // The middle of a drawn key, in the page's CSS pixels.
    keyCentre(code) {
      const [x, y, w, h] = intsAt(api.key_box(code), 4);
      const rect = view.canvas.getBoundingClientRect(), unit = rect.width / FRONT_W;
      return { x: rect.left + (x + w / 2) * unit, y: rect.top + (y + h / 2) * unit };
    },
    messages: () => [...$('messages').children].map((item) => item.textContent),
    savedPlaylist: () => lines(api.saved_playlist()),
    downloads: () => [...$('downloads').querySelectorAll('a')].map((link) => link.download),
    keepSettings,
    loaded: () => !!api.loaded(),
  };

  // ------------------------------------------------------------ start

  async function start() {
    bind();
    FS.mkdirTree(DRIVE0);
    FS.mkdirTree(DRIVE4);
    FS.mkdirTree(OUT);
    FS.mkdirTree(INCOMING);
    await restore();
    api.start(deterministic ? 1 : 0);
    view.canvas = $('phone');
    view.ctx = view.canvas.getContext('2d');
    view.screen = $('screen');
    view.screenImage = new ImageData(SCREEN_W, SCREEN_H);
    $('loading').hidden = true;
    keyButtons();
    layout();
    window.addEventListener('resize', layout);
    wirePointer();
    wireMediaKeys();
    window.addEventListener('keydown', (e) => onKey(e, true));
    window.addEventListener('keyup', (e) => onKey(e, false));
    window.addEventListener('blur', releaseAll);
    window.addEventListener('pointerdown', gesture);
    lookAtPlaylist();
    showNotice();
    refresh();
    performance.mark('phone drawn');
    document.addEventListener('visibilitychange', () => document.hidden && keepSettings());
    window.addEventListener('pagehide', keepSettings);
    if (!deterministic) {
      lastWall = performance.now();
      // The timer is armed again whatever a step meets: the phone's clock
      // must never stop behind the user's back.
      const next = () => setTimeout(() => {
        try {
          step();
        } catch (e) {
          stepFailed(e);
        }
        next();
      }, state.keys.size || state.pointerKey ? HELD_STEP_MS : STEP_MS);
      next();
    }
    state.ready = true;
    phoneReady();
    keepForOffline();
    document.body.dataset.ready = 'yes';
  }

  // The service worker keeps the page's files for visits without a network
  // (a page opened from a file, or a browser without workers, goes without).
  function keepForOffline() {
    if (!('serviceWorker' in navigator) || location.protocol === 'file:') return;
    navigator.serviceWorker.register('sw.js').catch((e) => say(`The page cannot be kept for use offline: ${e.message || e}.`));
  }

  // The pickers and the drop work from the first moment; what they get
  // waits for the phone (files chosen before this script ran are in the
  // pickers still).
  function wireFiles() {
    $('pick-files').addEventListener('change', (e) => pickedFiles(e.target, false));
    $('pick-folder').addEventListener('change', (e) => pickedFiles(e.target, true));
    if ($('pick-files').files.length) pickedFiles($('pick-files'), false);
    if ($('pick-folder').files.length) pickedFiles($('pick-folder'), true);
    document.addEventListener('dragover', (e) => {
      e.preventDefault();
      document.body.classList.add('dropping');
    });
    document.addEventListener('dragleave', () => document.body.classList.remove('dropping'));
    document.addEventListener('drop', (e) => {
      e.preventDefault();
      document.body.classList.remove('dropping');
      dropped(e.dataTransfer);
    });
  }
  wireFiles();

  Module.onRuntimeInitialized = () => {
    start().catch((e) => Module.lyrnixFailed(`The phone could not start: ${e.message || e}. Reload the page to try again.`));
  };
})();
