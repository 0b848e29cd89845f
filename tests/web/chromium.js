// What the page's tests, its benchmark and its screenshot share: the page
// served as `make serve-web` serves it, on a free port of this machine, and
// Debian's Chromium headless, started so that nothing of its own reaches
// for a network (this machine has none to offer, and a try hangs).
'use strict';

const { spawn } = require('node:child_process');
const http = require('node:http');
const net = require('node:net');
const path = require('node:path');
const puppeteer = require('puppeteer-core');

const SOURCE = path.resolve(__dirname, '../..');

function freePort() {
  return new Promise((resolve, reject) => {
    const probe = net.createServer();
    probe.on('error', reject);
    probe.listen(0, '127.0.0.1', () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

// Serves the page's folder; resolves to { origin, stop } once it answers
// (within 10 s).
async function serve(folder) {
  const port = await freePort();
  const origin = `http://127.0.0.1:${port}/`;
  const server = spawn('bash', [path.join(SOURCE, 'scripts/serve-web.sh'), folder, String(port)], { stdio: 'ignore' });
  const stop = () => server.kill();
  for (let tries = 0; tries < 100; tries++) {
    const ok = await new Promise((resolve) => {
      http.get(origin, (res) => resolve(res.statusCode === 200)).on('error', () => resolve(false));
    });
    if (ok) return { origin, stop };
    await new Promise((r) => setTimeout(r, 100));
  }
  stop();
  throw new Error(`the page's server did not answer at ${origin}`);
}

// Chromium headless with a profile of its own in `profile` (a fresh folder).
function launch(profile, extra = []) {
  return puppeteer.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: [
      '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', `--user-data-dir=${profile}`, ...extra,
    ],
  });
}

module.exports = { SOURCE, serve, launch };
