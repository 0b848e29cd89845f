// Retakes docs/web.png: the page (make web) playing the demo song in
// headless Chromium, the pointer over the right soft key.
//
//   NODE_PATH=build-wasm/npm/node_modules node tools/web_screenshot.js
//   (make test-web installs the driver there first)
'use strict';

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { SOURCE, serve, launch } = require('../tests/web/chromium');

(async () => {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'lyrnix-shot-'));
  const server = await serve(path.join(SOURCE, 'build-web'));
  const browser = await launch(profile, ['--autoplay-policy=no-user-gesture-required']);
  try {
    const page = await browser.newPage();
    await page.setViewport({ width: 1200, height: 820 });
    await page.goto(server.origin);
    await page.waitForSelector('body[data-ready]', { timeout: 60000 });
    await (await page.$('#pick-files')).uploadFile(path.join(SOURCE, 'assets/demo/lyrnix-demo.mp3'));
    await page.waitForFunction(() => window.lyrnix.loaded(), { timeout: 60000 });
    const key = await page.evaluate(() => window.lyrnix.keyCentre(4));
    await page.mouse.move(key.x, key.y);
    await new Promise((r) => setTimeout(r, 6000));
    await page.screenshot({ path: path.join(SOURCE, 'docs/web.png') });
  } finally {
    await browser.close();
    server.stop();
    fs.rmSync(profile, { recursive: true, force: true });
  }
})().catch((e) => {
  console.error(`web_screenshot: ${e.message || e}`);
  process.exit(1);
});
