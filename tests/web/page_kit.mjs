// What the browser tests that drive one phone page share: a static server for
// the site, a headless Chromium with a throw-away profile, the program's status
// and the mapping of its points onto the page.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import puppeteer from 'puppeteer-core';

export const CHROMIUM = process.env.CHROMIUM || '/usr/bin/chromium';
export const PHONE = { width: 390, height: 844, deviceScaleFactor: 3, isMobile: true, hasTouch: true };
export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Prints each check; `failed` counts those that did not hold.
export function checks() {
  const tally = { failed: 0 };
  tally.check = (ok, what) => {
    console.log(`${ok ? 'ok  ' : 'FAIL'} ${what}`);
    if (!ok) tally.failed++;
    return ok;
  };
  return tally;
}

// Serves DIR on 127.0.0.1 at a port the system picks; resolves once it listens.
export function serve(dir) {
  return new Promise((resolve, reject) => {
    const server = spawn('python3', ['-u', '-m', 'http.server', '0', '--bind', '127.0.0.1', '--directory', dir],
                         { stdio: ['ignore', 'pipe', 'pipe'] });
    let text = '';
    const onData = (chunk) => {
      text += chunk;
      const m = /port (\d+)/.exec(text);
      if (m) {
        server.stdout.off('data', onData);
        resolve({ server, port: Number(m[1]) });
      }
    };
    server.stdout.on('data', onData);
    server.stderr.on('data', () => {});
    server.on('exit', (code) => reject(new Error(`http.server exited with ${code}`)));
  });
}

// A headless Chromium on a fresh profile, with EXTRA flags beside the usual
// ones; the caller closes the browser and removes `profile`.
export async function launch(prefix, extra = []) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
  const args = ['--headless=new', '--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--disable-background-networking',
                '--disable-component-update', '--disable-sync', '--no-first-run', '--no-default-browser-check',
                ...extra, `--user-data-dir=${profile}`];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');  // Chromium refuses root otherwise
  const browser = await puppeteer.launch({ executablePath: CHROMIUM, headless: true, args, userDataDir: profile });
  return { browser, profile };
}

// Counts the page's WebGL draw calls in window.__draws, from the document's
// start (before the program makes its context).
export function countDraws(page) {
  return page.evaluateOnNewDocument(() => {
    window.__draws = 0;
    for (const proto of [WebGLRenderingContext.prototype, WebGL2RenderingContext.prototype])
      for (const name of ['drawArrays', 'drawElements']) {
        const real = proto[name];
        proto[name] = function (...a) { window.__draws++; return real.apply(this, a); };
      }
  });
}

export const status = (page) => page.evaluate(() => JSON.parse(Module.UTF8ToString(Module._nf_web_status())));

// Polls the status until PREDICATE holds of it; throws with the last status
// after TIMEOUT_MS.
export async function waitFor(page, what, predicate, timeoutMs = 20000, pollMs = 50) {
  const start = Date.now();
  for (;;) {
    const s = await status(page).catch(() => null);
    if (s && s.views && predicate(s)) return s;
    if (Date.now() - start > timeoutMs) throw new Error(`timed out waiting for ${what}; last status ${JSON.stringify(s)}`);
    await sleep(pollMs);
  }
}

// The program's point (status "screen" coordinates) in CSS pixels of the
// page: the picture fits the canvas, centred.
export async function toPage(page, point) {
  const box = await page.evaluate(() => {
    const r = document.getElementById('canvas').getBoundingClientRect();
    return { x: r.x, y: r.y, w: r.width, h: r.height };
  });
  const [w, h] = (await status(page)).screen;
  const scale = Math.min(box.w / w, box.h / h);
  return { x: box.x + (box.w - w * scale) / 2 + point[0] * scale, y: box.y + (box.h - h * scale) / 2 + point[1] * scale };
}

export async function tap(page, point) {
  const at = await toPage(page, point);
  await page.touchscreen.tap(at.x, at.y);
}
