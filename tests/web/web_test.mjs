// Plays the browser build as a phone would, in the system Chromium:
// serves SITE on 127.0.0.1, opens it at 390x844 CSS pixels, device pixel
// ratio 3, with touch; taps New Game, drags a piece onto the board by touch
// events and sees the score change; reloads and continues the same game;
// stops the server and reloads again, served by the service worker alone.
// Prints the site's gzipped size, the time from navigation to the home
// screen and the frame rate during a drag (at ratio 3 and at ratio 1), and
// saves screenshots of the home screen and of a game in OUT.
//
// Usage: node tests/web/web_test.mjs SITE OUT
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import puppeteer from 'puppeteer-core';

const [site, out] = process.argv.slice(2);
if (!site || !out) {
  console.error('usage: node web_test.mjs SITE OUT');
  process.exit(2);
}
fs.mkdirSync(out, { recursive: true });

const CHROMIUM = process.env.CHROMIUM || '/usr/bin/chromium';
const LOGICAL = { w: 720, h: 1280 };  // the program's picture, letterboxed in the canvas
const PHONE = { width: 390, height: 844, deviceScaleFactor: 3, isMobile: true, hasTouch: true };
const GOALS = { gzipBytes: 3 * 1024 * 1024, homeMs: 3000, fps: 50 };

let failures = 0;
function check(ok, what) {
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${what}`);
  if (!ok) failures++;
  return ok;
}
// Timings depend on the machine and its load: they are reported against
// their goals, and only the functional checks fail the test.
function goal(ok, what) {
  console.log(`${ok ? 'goal met   ' : 'GOAL MISSED'} ${what}`);
}
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// --- the site's size ----------------------------------------------------------
function gzippedSize(dir) {
  let total = 0;
  const rows = [];
  const walk = (d) => {
    for (const entry of fs.readdirSync(d, { withFileTypes: true })) {
      const p = path.join(d, entry.name);
      if (entry.isDirectory()) walk(p);
      else {
        const raw = fs.readFileSync(p);
        const gz = zlib.gzipSync(raw, { level: 9 }).length;
        rows.push([path.relative(dir, p), raw.length, gz]);
        total += gz;
      }
    }
  };
  walk(dir);
  rows.sort((a, b) => b[2] - a[2]);
  for (const [name, raw, gz] of rows) console.log(`  ${name.padEnd(24)} ${String(raw).padStart(9)} B, gzipped ${String(gz).padStart(8)} B`);
  return total;
}

// --- the server ---------------------------------------------------------------
function serve(dir) {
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
    server.stderr.on('data', () => {});  // the request log
    server.on('exit', (code) => reject(new Error(`http.server exited with ${code}`)));
  });
}

// A port nothing listens on: bound by the system's choice, then closed.
function freePort() {
  return new Promise((resolve) => {
    const probe = net.createServer().listen(0, '127.0.0.1', () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

// --- the page -----------------------------------------------------------------
async function status(page) {
  return page.evaluate(() => JSON.parse(Module.UTF8ToString(Module._nf_web_status())));
}

async function waitFor(page, what, predicate, timeoutMs = 20000) {
  const start = Date.now();
  for (;;) {
    const s = await status(page).catch(() => null);
    if (s && predicate(s)) return s;
    if (Date.now() - start > timeoutMs) throw new Error(`timed out waiting for ${what}; last status ${JSON.stringify(s)}`);
    await sleep(50);
  }
}

// The program's logical point in CSS pixels of the page: the picture is
// scaled to fit the canvas and centred, as SDL letterboxes it.
async function toPage(page, point) {
  const box = await page.evaluate(() => {
    const r = document.getElementById('canvas').getBoundingClientRect();
    return { x: r.x, y: r.y, w: r.width, h: r.height };
  });
  // The program's screen as it reports it (it follows the canvas's size).
  const s = await status(page).catch(() => null);
  const [w, h] = s && s.screen ? s.screen : [LOGICAL.w, LOGICAL.h];
  const scale = Math.min(box.w / w, box.h / h);
  return {
    x: box.x + (box.w - w * scale) / 2 + point[0] * scale,
    y: box.y + (box.h - h * scale) / 2 + point[1] * scale,
  };
}

async function openHome(page, url) {
  await page.goto(url, { waitUntil: 'load' });
  await page.waitForFunction(() => typeof window.ninefoldLoadMs === 'number', { timeout: 30000 });
  const [ms, startMs] = await page.evaluate(() => [window.ninefoldLoadMs, window.ninefoldStartMs]);
  return { ms, startMs, s: await waitFor(page, 'the home screen', (s) => s.views.includes('HomePanel') && s.newGame) };
}

async function tap(page, logical) {
  const p = await toPage(page, logical);
  await page.touchscreen.tap(p.x, p.y);
}

// Drags a piece from `move.from` to `move.to` by touch over `frames`
// animation frames, counting the frames the page drew meanwhile.
async function dragByTouch(page, move, steps) {
  const from = await toPage(page, move.from);
  const to = await toPage(page, move.to);
  await page.evaluate(() => {
    window.__frames = 0;
    const count = () => { window.__frames++; window.__raf = requestAnimationFrame(count); };
    window.__raf = requestAnimationFrame(count);
  });
  const start = Date.now();
  await page.touchscreen.touchStart(from.x, from.y);
  for (let i = 1; i <= steps; i++) {
    const t = i / steps;
    await page.touchscreen.touchMove(from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t);
    await sleep(16);
  }
  const seconds = (Date.now() - start) / 1000;
  const frames = await page.evaluate(() => { cancelAnimationFrame(window.__raf); return window.__frames; });
  await page.touchscreen.touchEnd();
  return frames / seconds;
}

// Waits for the drop that `before` preceded to change the board, and for the
// game to take the next move (or end).
async function settled(page, before) {
  const board = JSON.stringify(before.board);
  await waitFor(page, 'the drop', (s) => s.score !== before.score || JSON.stringify(s.board) !== board);
  return waitFor(page, 'the move to settle', (s) => s.views.includes('GamePanel') && (s.move || s.views.includes('RewardView')));
}

async function main() {
  console.log(`site ${site}:`);
  const gzip = gzippedSize(site);
  console.log(`gzipped transfer of the whole site: ${(gzip / 1024 / 1024).toFixed(2)} MB (goal <= 3 MB)`);
  check(gzip <= GOALS.gzipBytes, 'the site is within 3 MB gzipped');

  let { server, port } = await serve(site);
  const url = `http://127.0.0.1:${port}/`;
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'ninefold-chromium-'));
  const args = ['--headless=new', '--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--disable-background-networking',
                '--disable-component-update', '--disable-sync', '--no-first-run', '--no-default-browser-check',
                '--autoplay-policy=user-gesture-required', `--user-data-dir=${profile}`];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');  // Chromium refuses root otherwise
  const browser = await puppeteer.launch({ executablePath: CHROMIUM, headless: true, args, userDataDir: profile });
  try {
    const page = await browser.newPage();
    const pageErrors = [];
    let failingRequests = false;  // the browser logs the failures the HTTP checks ask for
    page.on('pageerror', (e) => pageErrors.push(String(e)));
    page.on('console', (m) => {
      if (m.type() !== 'error') return;
      if (failingRequests && m.text().startsWith('Failed to load resource')) return;
      pageErrors.push(m.text());
    });
    await page.emulate({ viewport: PHONE, userAgent: 'Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/124.0 Mobile Safari/537.36' });

    // First visit: the home screen, then a new game by a tap.
    const first = await openHome(page, url);
    console.log(`navigation to home screen: ${Math.round(first.ms)} ms (goal: the 2 s loading bar + <= 1 s); ` +
                `the program started after ${Math.round(first.startMs)} ms`);
    goal(first.ms <= GOALS.homeMs, 'the home screen is up within 3 s of the navigation');
    const canvas = await page.evaluate(() => { const c = document.getElementById('canvas'); return [c.width, c.height]; });
    check(canvas[0] === PHONE.width * 3 && canvas[1] === PHONE.height * 3,
          `the canvas has the device's pixels (${canvas[0]}x${canvas[1]})`);
    await sleep(500);
    await page.screenshot({ path: path.join(out, 'home.png') });

    // A second tab on the same store is refused, as a second program is.
    const second = await browser.newPage();
    await second.goto(url, { waitUntil: 'load' });
    await second.waitForFunction(() => document.body.dataset.state === 'refused', { timeout: 20000 });
    check(await second.evaluate(() => typeof Module._nf_web_status === 'function' &&
                                      Module.UTF8ToString(Module._nf_web_status()) === '{}'),
          'a second tab is refused and runs no game');
    await second.close();

    // Sound: phones keep a page's audio suspended until a gesture. Headless
    // Chromium lets it start by itself, so the test suspends SDL's context
    // as a phone would have and sees the first touch resume it.
    const audioState = () => page.evaluate(() => (Module.SDL2 && Module.SDL2.audioContext ? Module.SDL2.audioContext.state : 'none'));
    check(await page.evaluate(() => !!Module.SDL2 && window.ninefoldAudioContext === Module.SDL2.audioContext),
          'SDL plays through WebAudio, and the page holds its context for the first touch');
    await page.evaluate(() => window.ninefoldAudioContext.suspend());
    check(await audioState() === 'suspended', 'the sound waits for the first touch');
    await tap(page, first.s.newGame);
    let s = await waitFor(page, 'a new game', (s) => s.views.includes('GamePanel') && s.move);
    check(await audioState() === 'running', 'the first touch starts the sound');
    check(s.score === 0 && s.board.length === 0, 'New Game opens an empty board');

    // A drag by touch places a piece and scores.
    const fps3 = await dragByTouch(page, s.move, 90);
    s = await settled(page, s);
    check(s.score > 0 && s.board.length > 0, `the dragged piece is placed and scores (score ${s.score}, ${s.board.length} squares)`);
    console.log(`frames per second during a drag at device pixel ratio 3: ${fps3.toFixed(1)}`);
    for (let i = 0; i < 3 && s.move; i++) {  // a few more moves, for a fuller picture
      await dragByTouch(page, s.move, 12);
      s = await settled(page, s);
    }
    await sleep(400);
    await page.screenshot({ path: path.join(out, 'game.png') });
    const saved = { score: s.score, board: s.board };

    // Reload: the same game continues.
    await page.waitForFunction(() => Module._nf_web_unsaved() === 0, { timeout: 10000 });
    let home = await openHome(page, url);
    check(home.s.score === saved.score && JSON.stringify(home.s.board) === JSON.stringify(saved.board),
          `after a reload the record holds the same score (${home.s.score}) and board`);
    s = await waitFor(page, 'the continue button', (s) => s.continueGame);
    await tap(page, s.continueGame);
    s = await waitFor(page, 'the continued game', (s) => s.views.includes('GamePanel') && s.move);
    check(s.score === saved.score && JSON.stringify(s.board) === JSON.stringify(saved.board), 'Continue shows the same game');

    // Offline: the server is gone; the service worker serves the build.
    await page.evaluate(() => navigator.serviceWorker.ready);
    server.kill();
    await new Promise((r) => server.once('exit', r));
    home = await openHome(page, url);
    check(home.s.views.includes('HomePanel'), 'with the server stopped, the page opens from the service worker');
    check(home.s.score === saved.score, 'offline, the saved game is still there');
    await tap(page, home.s.newGame);
    s = await waitFor(page, 'an offline game', (s) => s.views.includes('GamePanel') && s.move);
    const before = s.score;
    await dragByTouch(page, s.move, 12);
    s = await settled(page, s);
    check(s.score > before, 'offline, a piece can be placed');

    // The frame rate at device pixel ratio 1.
    ({ server, port } = await serve(site));
    await page.emulate({ viewport: { ...PHONE, deviceScaleFactor: 1 }, userAgent: await browser.userAgent() });
    home = await openHome(page, `http://127.0.0.1:${port}/`);
    await tap(page, home.s.newGame);
    s = await waitFor(page, 'a new game at ratio 1', (s) => s.views.includes('GamePanel') && s.move);
    const fps1 = await dragByTouch(page, s.move, 90);
    console.log(`frames per second during a drag at device pixel ratio 1: ${fps1.toFixed(1)} (goal >= 50)`);
    goal(fps1 >= GOALS.fps, 'a drag at ratio 1 runs at 50 fps or more');

    // The framework's HTTP requests go through the browser's fetch and
    // report as on the desktop (http.server answers a POST with 501).
    const closedPort = await freePort();
    failingRequests = true;
    await page.evaluate((origin, nobody) => {
      const request = (post, url, body) => Module.ccall('nf_web_http', null, ['number', 'string', 'string'], [post, url, body]);
      request(0, origin + 'manifest.webmanifest', '');
      request(0, origin + 'missing.txt', '');
      request(1, origin + 'manifest.webmanifest', '{"k":"v"}');
      request(0, nobody, '');
    }, `http://127.0.0.1:${port}/`, `http://127.0.0.1:${closedPort}/`);
    await page.waitForFunction(() => JSON.parse(Module.UTF8ToString(Module._nf_web_http_results())).length === 4, { timeout: 15000 });
    await sleep(200);
    failingRequests = false;
    const http = await page.evaluate(() => JSON.parse(Module.UTF8ToString(Module._nf_web_http_results())));
    const byErr = (prefix) => http.find((r) => r.err && r.err.startsWith(prefix));
    check(http.some((r) => r.err === null && typeof r.body === 'string' && r.body.includes('"short_name": "Ninefold"')),
          'HttpUtils.Get hands over the body of a file');
    check(!!byErr('HTTP/1.1 404 Not Found') && byErr('HTTP/1.1 404 Not Found').body === null, 'a 404 arrives as "HTTP/1.1 404 Not Found" with no body');
    check(!!byErr('HTTP/1.1 501 Not Implemented'), 'a POST refused by the server arrives as its status line');
    check(http.filter((r) => r.err).length === 3 && http.some((r) => r.err && !r.err.startsWith('HTTP/1.1')),
          `a server that cannot be reached arrives as an error text (${JSON.stringify(http.map((r) => r.err))})`);

    // Turned to landscape, the canvas follows the window; the picture is
    // letterboxed at its sides.
    await page.setViewport({ ...PHONE, width: PHONE.height, height: PHONE.width });
    await sleep(500);
    const turned = await page.evaluate(() => { const c = document.getElementById('canvas'); return [c.width, c.height]; });
    check(turned[0] === PHONE.height * 3 && turned[1] === PHONE.width * 3,
          `turned to landscape, the canvas follows the window (${turned[0]}x${turned[1]})`);
    await page.screenshot({ path: path.join(out, 'landscape.png') });

    // A browser without storage: the game runs, unsaved, and says so.
    const bare = await browser.createBrowserContext();
    const nosave = await bare.newPage();
    const lines = [];
    nosave.on('console', (m) => lines.push(m.text()));
    await nosave.evaluateOnNewDocument(() => Object.defineProperty(window, 'indexedDB', { value: undefined }));
    await nosave.emulate({ viewport: PHONE, userAgent: await browser.userAgent() });
    const unsaved = await openHome(nosave, `http://127.0.0.1:${port}/`);
    check(unsaved.s.views.includes('HomePanel') && unsaved.s.saveProblem === 'no browser storage' &&
          lines.some((l) => l.includes('progress will not be saved')),
          `without IndexedDB the game runs unsaved and its notice says so (${unsaved.s.saveProblem})`);
    await sleep(300);
    await nosave.screenshot({ path: path.join(out, 'nostorage.png') });
    await bare.close();

    check(pageErrors.length === 0, `no errors on the page${pageErrors.length ? ': ' + pageErrors.join(' | ') : ''}`);
  } finally {
    await browser.close();
    server.kill();
    fs.rmSync(profile, { recursive: true, force: true });
  }
  console.log(`screenshots in ${out}`);
  if (failures) {
    console.log(`${failures} check(s) failed`);
    process.exit(1);
  }
  console.log('web test passed');
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
