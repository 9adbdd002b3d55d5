// Plays the browser build as a phone would, in the system Chromium:
// serves SITE on 127.0.0.1 (counting what it sends), opens it at 390x844 CSS
// pixels, device pixel ratio 3, with touch; taps New Game, drags a piece
// onto the board by touch events and sees the score change; has a drag
// cancelled by the system; hides the page behind another tab and listens to
// its sound; reloads and continues the same game; stops the server and
// reloads again, served by the service worker alone; serves a new build and
// takes it at the home screen's notice; turns the phone; starts Less motion
// as the browser's prefers-reduced-motion asks; opens a second tab
// that starts once the first closes. Prints the site's size at gzip -9, the
// time from navigation to the home screen and the frame rate during a drag
// (at ratio 3 and at ratio 1), and saves screenshots in OUT.
//
// With --bench it measures instead (for tools/run-bench): the program's time
// per frame while a piece is dragged at device pixel ratio 3 with the CPU
// throttled 4x (p50 and p95 of the frames), against the same figures of the
// game screen's frames at rest under the same throttle, and the WebGL draw
// calls of the game screen at rest.
//
// Usage: node tests/web/web_test.mjs SITE OUT
//        node tests/web/web_test.mjs --bench SITE
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import { countDraws, launch } from './page_kit.mjs';

const bench = process.argv[2] === '--bench';
const [site, out] = process.argv.slice(bench ? 3 : 2);
if (!site || (!out && !bench)) {
  console.error('usage: node web_test.mjs SITE OUT | --bench SITE');
  process.exit(2);
}
if (out) fs.mkdirSync(out, { recursive: true });

const LOGICAL = { w: 720, h: 1280 };  // the program's picture, letterboxed in the canvas
const PHONE = { width: 390, height: 844, deviceScaleFactor: 3, isMobile: true, hasTouch: true };
const GOALS = { gzipBytes: 3 * 1024 * 1024, siteGzipBytes: 1.2 * 1024 * 1024, homeMs: 3000, fps: 50 };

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
// The files a browser fetches, at gzip -9; the precompressed copies beside
// them are checked to hold the same bytes and are not counted.
function siteFiles(dir) {
  const walk = (d) => fs.readdirSync(d, { withFileTypes: true }).flatMap((e) => {
    const p = path.join(d, e.name);
    return e.isDirectory() ? walk(p) : [p];
  });
  return walk(dir).filter((p) => !p.endsWith('.gz') && !p.endsWith('.br'));
}

function gzippedSize(dir) {
  let total = 0;
  const rows = [];
  let copiesMatch = true;
  for (const p of siteFiles(dir)) {
    const raw = fs.readFileSync(p);
    const gz = zlib.gzipSync(raw, { level: 9 }).length;
    rows.push([path.relative(dir, p), raw.length, gz]);
    total += gz;
    for (const [ext, unpack] of [['.gz', zlib.gunzipSync], ['.br', zlib.brotliDecompressSync]]) {
      if (!fs.existsSync(p + ext) || !unpack(fs.readFileSync(p + ext)).equals(raw)) {
        console.log(`  ${path.relative(dir, p)}${ext} is missing or does not hold the file`);
        copiesMatch = false;
      }
    }
  }
  rows.sort((a, b) => b[2] - a[2]);
  for (const [name, raw, gz] of rows) console.log(`  ${name.padEnd(30)} ${String(raw).padStart(9)} B, gzip -9 ${String(gz).padStart(8)} B`);
  return { total, copiesMatch };
}

// --- the server ---------------------------------------------------------------
// A static server as simple as python's http.server (Last-Modified, 304 to a
// conditional request, 501 to a POST) that counts each file it sends whole,
// serves from `root` (which may change between requests) and can send a
// file slowly.
const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm', '.json': 'application/json',
                '.webmanifest': 'application/manifest+json', '.png': 'image/png', '.data': 'application/octet-stream' };
function serve(root) {
  const state = { root, sent: new Map(), slow: null };
  const server = http.createServer((req, res) => {
    let rel = decodeURIComponent(new URL(req.url, 'http://host').pathname).replace(/^\/+/, '');
    if (rel === '' || rel.endsWith('/')) rel += 'index.html';
    const file = path.resolve(state.root, rel);
    if (req.method !== 'GET' && req.method !== 'HEAD') {
      res.writeHead(501, 'Not Implemented');
      res.end();
      return;
    }
    if (!file.startsWith(path.resolve(state.root) + path.sep) || !fs.existsSync(file) || fs.statSync(file).isDirectory()) {
      res.writeHead(404, 'Not Found');
      res.end();
      return;
    }
    const modified = new Date(Math.floor(fs.statSync(file).mtimeMs / 1000) * 1000);
    const since = req.headers['if-modified-since'];
    if (since && new Date(since) >= modified) {
      res.writeHead(304, 'Not Modified');
      res.end();
      return;
    }
    const body = fs.readFileSync(file);
    state.sent.set(rel, (state.sent.get(rel) || 0) + 1);
    res.writeHead(200, { 'Content-Type': TYPES[path.extname(file)] || 'application/octet-stream',
                         'Content-Length': body.length, 'Last-Modified': modified.toUTCString() });
    if (!state.slow || !state.slow.test(rel)) {
      res.end(body);
      return;
    }
    // 64 KiB every 40 ms: a slow link for this file alone.
    let at = 0;
    const next = () => {
      if (at >= body.length) return res.end();
      res.write(body.subarray(at, at + 65536));
      at += 65536;
      setTimeout(next, 40);
    };
    next();
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => {
    // Stopped means stopped: kept-alive connections are cut too.
    server.kill = () => new Promise((done) => {
      server.close(done);
      server.closeAllConnections();
    });
    resolve({ server, port: server.address().port, state });
  }));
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

// Vibration, in a context of its own: the page's navigator.vibrate, stubbed
// before the program starts, notes every call. A landing is felt short, a
// landing that clears short then longer, a rejected drop not at all; with
// the setting switched off in the pause dialog, nothing.
async function hapticsCase(browser, url) {
  const context = await browser.createBrowserContext();
  try {
    const page = await context.newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(String(e)));
    page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
    await page.emulate({ viewport: PHONE, userAgent: await browser.userAgent() });
    await page.evaluateOnNewDocument(() => {
      window.__vibrations = [];
      Object.defineProperty(navigator, 'vibrate', { configurable: true, value: (ms) => { window.__vibrations.push(ms); return true; } });
    });
    const felt = () => page.evaluate(() => window.__vibrations.slice());
    const home = await openHome(page, url);
    await tap(page, home.s.newGame);
    let s = await waitFor(page, 'a new game', (s) => s.views.includes('GamePanel') && !!s.move);
    // Moves of the built-in player until one lands without a clear and one clears.
    const landings = [], clears = [];
    for (let i = 0; i < 40 && (!landings.length || !clears.length) && s.move; i++) {
      const before = (await felt()).length;
      const clearing = s.move.groups > 0;
      await dragByTouch(page, s.move, 8);
      s = await settled(page, s);
      (clearing ? clears : landings).push((await felt()).slice(before));
    }
    console.log(`vibrations: landings ${JSON.stringify(landings)}, clears ${JSON.stringify(clears)}`);
    const place = landings.length ? landings[0][0] : undefined;
    check(landings.length > 0 && place > 0 && landings.every((v) => v.length === 1 && v[0] === place),
          `every landing vibrates once, shortly (${place} ms)`);
    check(clears.length > 0 && clears.every((v) => v.length === 2 && v[0] === place && v[1] > place),
          `a clear vibrates longer after its landing (${clears.length ? clears[0][1] : '-'} ms)`);

    // A piece dropped on the header is rejected: it goes back, nothing is felt.
    {
      const before = await felt();
      const rest = await waitFor(page, 'the next move', (s) => !!s.move);
      await dragByTouch(page, { from: rest.move.from, to: [360, 140] }, 8);
      await sleep(300);
      const back = await waitFor(page, 'the piece back in its slot', (s) => !!s.move && JSON.stringify(s.move.from) === JSON.stringify(rest.move.from));
      check(back.score === rest.score && (await felt()).length === before.length, 'a rejected drop does not vibrate');
      s = back;
    }

    // Switched off in the pause dialog: the next moves are not felt.
    await tap(page, [649, 95]);
    s = await waitFor(page, 'the settings dialog', (s) => s.views.includes('SetView') && !!s.toggles);
    check(s.toggles.hapticToggle && s.toggles.hapticToggle.on, 'the vibration switch is on at first');
    await sleep(500);  // the dialog's opening effect
    s = await waitFor(page, 'the settings dialog at rest', (s) => !!s.toggles);
    await tap(page, s.toggles.hapticToggle.at);
    s = await waitFor(page, 'the switch off', (s) => s.toggles && !s.toggles.hapticToggle.on);
    await tap(page, s.close);
    s = await waitFor(page, 'the game again', (s) => !s.views.includes('SetView') && !!s.move);
    const before = (await felt()).length;
    let made = 0;
    for (; made < 3 && s.move; made++) {
      await dragByTouch(page, s.move, 8);
      s = await settled(page, s);
    }
    check(made > 0 && (await felt()).length === before, `with the switch off, ${made} moves do not vibrate`);
    check(errors.length === 0, `no errors on the vibrating page${errors.length ? ': ' + errors.join(' | ') : ''}`);
  } finally {
    await context.close();
  }
}

// Fills every square of the saved game's board in the store IndexedDB holds,
// with a score to continue, while no page of the program runs: the page is
// left for the site's manifest (same origin, no program), the store file is changed with
// sqlite3 and put back.
const SAVE_FILE = '/save/ninefold.sqlite';
async function fillSavedBoard(page, url) {
  await page.waitForFunction(() => Module._nf_web_unsaved() === 0, { timeout: 10000, polling: 50 });
  await page.goto(new URL('manifest.webmanifest', url).href, { waitUntil: 'load' });
  const bytes = await page.evaluate((file) => new Promise((resolve, reject) => {
    const open = indexedDB.open('/save');
    open.onerror = () => reject(new Error(`IndexedDB: ${open.error}`));
    open.onsuccess = () => {
      const get = open.result.transaction('FILE_DATA', 'readonly').objectStore('FILE_DATA').get(file);
      get.onerror = () => reject(new Error(`IndexedDB ${file}: ${get.error}`));
      get.onsuccess = () => { open.result.close(); resolve(get.result ? Array.from(get.result.contents) : null); };
    };
  }), SAVE_FILE);
  if (!bytes) throw new Error(`IndexedDB holds no ${SAVE_FILE}`);
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'ninefold-store-'));
  let changed;
  try {
    const file = path.join(dir, 'store.sqlite');
    fs.writeFileSync(file, Buffer.from(bytes));
    const squares = JSON.stringify([...Array(81).keys()]);
    const colours = JSON.stringify(Array(81).fill(1));
    execFileSync('sqlite3', [file, `UPDATE kv SET value = json_set(value, '$.Score', 10, '$.HistoryScore', ` +
      `max(10, json_extract(value, '$.HistoryScore')), '$.BoardData', json('${squares}'), '$.BoardDataColor', ` +
      `json('${colours}')) WHERE key = 'player'`]);
    changed = Array.from(fs.readFileSync(file));
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
  await page.evaluate((file, contents) => new Promise((resolve, reject) => {
    const open = indexedDB.open('/save');
    open.onerror = () => reject(new Error(`IndexedDB: ${open.error}`));
    open.onsuccess = () => {
      const files = open.result.transaction('FILE_DATA', 'readwrite').objectStore('FILE_DATA');
      const get = files.get(file);
      get.onsuccess = () => {
        const put = files.put({ ...get.result, contents: new Uint8Array(contents), timestamp: new Date() }, file);
        put.onerror = () => reject(new Error(`IndexedDB ${file}: ${put.error}`));
        put.onsuccess = () => { open.result.close(); resolve(); };
      };
    };
  }), SAVE_FILE, changed);
}

// Tap targets on the smallest phone, in a context of its own: at 360x640 CSS
// px (touch, ratio 3) the widgets of the home screen, its settings dialog,
// the game screen, the pause dialog and the game-over view, as the program
// lays them out (the status's hit rectangles, logical px), are scaled by the
// canvas's real place on the page; every one is at least MIN_TARGET_CSS on
// both sides and lies on the page.
const MIN_TARGET_CSS = 44;
const SMALL_PHONE = { ...PHONE, width: 360, height: 640, deviceScaleFactor: 3 };
const SETTINGS_TOGGLES = ['musicToggle', 'audioToggle', 'colourToggle', 'motionToggle', 'hapticToggle'];

async function tapTargetsCase(browser, url) {
  const context = await browser.createBrowserContext();
  try {
    const page = await context.newPage();
    await page.emulate({ viewport: SMALL_PHONE, userAgent: await browser.userAgent() });
    // A view's targets once its opening effect is over: the same rectangles
    // in two reads at least 3 frames apart.
    const settledTargets = async (view) => {
      let last = null;
      return waitFor(page, `${view} at rest`, (s) => {
        const now = s.targets && s.targets[view] ? JSON.stringify(s.targets[view]) : null;
        if (now === null) return false;
        if (last && s.frame < last.frame + 3) return false;
        const same = last !== null && now === last.targets;
        last = { targets: now, frame: s.frame };
        return same;
      });
    };
    const measure = async (view) => {
      const s = await settledTargets(view);
      const box = await page.evaluate(() => {
        const r = document.getElementById('canvas').getBoundingClientRect();
        return { x: r.x, y: r.y, w: r.width, h: r.height };
      });
      const [w, h] = s.screen;
      const scale = Math.min(box.w / w, box.h / h);
      const left = box.x + (box.w - w * scale) / 2, top = box.y + (box.h - h * scale) / 2;
      const css = s.targets[view].map(({ name, rect: [x, y, rw, rh] }) => ({
        name, x: left + x * scale, y: top + y * scale, w: rw * scale, h: rh * scale,
      }));
      const small = css.filter((t) => t.w < MIN_TARGET_CSS || t.h < MIN_TARGET_CSS ||
                                      t.x < 0 || t.y < 0 || t.x + t.w > SMALL_PHONE.width || t.y + t.h > SMALL_PHONE.height);
      const fmt = (t) => `${t.name} ${t.w.toFixed(1)}x${t.h.toFixed(1)} at ${t.x.toFixed(1)},${t.y.toFixed(1)}`;
      const least = css.reduce((a, t) => (!a || Math.min(t.w, t.h) < Math.min(a.w, a.h) ? t : a), null);
      check(css.length > 0 && small.length === 0,
            `${view} at ${SMALL_PHONE.width}x${SMALL_PHONE.height}: ${css.length} targets, each >= ${MIN_TARGET_CSS} CSS px and on the page ` +
            `(smallest ${least ? fmt(least) : '-'})${small.length ? '; too small or off the page: ' + small.map(fmt).join(', ') : ''}`);
      if (view.endsWith('SetView')) {
        const missing = SETTINGS_TOGGLES.filter((name) => !css.some((t) => t.name === name));
        check(missing.length === 0, `${view}: every switch was measured${missing.length ? ' (missing ' + missing.join(', ') + ')' : ''}`);
      }
      return { s, least };
    };
    const byName = (s, view, name) => {
      const t = s.targets[view].find((t) => t.name === name);
      if (!t) throw new Error(`${view} has no ${name}`);
      return [t.rect[0] + t.rect[2] / 2, t.rect[1] + t.rect[3] / 2];
    };
    const smallest = [];
    const home = await openHome(page, url);
    smallest.push(['HomePanel', (await measure('HomePanel')).least]);
    await tap(page, home.s.settings);
    await waitFor(page, 'the home settings dialog', (s) => s.views.includes('HomeSetView'));
    let { s, least } = await measure('HomeSetView');
    smallest.push(['HomeSetView', least]);
    await tap(page, s.close);
    s = await waitFor(page, 'the home screen again', (s) => !s.views.includes('HomeSetView') && !!s.newGame);
    await tap(page, s.newGame);
    s = await waitFor(page, 'a new game', (s) => s.views.includes('GamePanel') && !!s.move);
    ({ s, least } = await measure('GamePanel'));
    smallest.push(['GamePanel', least]);
    await tap(page, byName(s, 'GamePanel', 'setBtn'));
    await waitFor(page, 'the pause dialog', (s) => s.views.includes('SetView'));
    ({ s, least } = await measure('SetView'));
    smallest.push(['SetView', least]);
    // Game over: the saved game's board is filled, so that no piece in hand
    // fits when it is continued.
    await tap(page, byName(s, 'SetView', 'homeBtn'));
    await waitFor(page, 'the home screen', (s) => s.views.includes('HomePanel') && !s.views.includes('GamePanel'));
    await fillSavedBoard(page, url);
    await openHome(page, url);
    await waitFor(page, 'the saved game to continue', (s) => !!s.continueGame);
    await tap(page, (await status(page)).continueGame);
    await waitFor(page, 'the game over view', (s) => s.views.includes('RewardView'));
    smallest.push(['RewardView', (await measure('RewardView')).least]);
    await page.screenshot({ path: path.join(out, 'game-over-360x640.png') });
    const [view, t] = smallest.reduce((a, b) => (!a[1] || (b[1] && Math.min(b[1].w, b[1].h) < Math.min(a[1].w, a[1].h)) ? b : a));
    console.log(`smallest tap target at ${SMALL_PHONE.width}x${SMALL_PHONE.height}: ${view} ${t ? `${t.name} ${t.w.toFixed(1)}x${t.h.toFixed(1)} CSS px` : '-'}`);
  } finally {
    await context.close();
  }
}

// The less-motion setting starts as the browser's prefers-reduced-motion on
// a fresh store (each browser context has its own), and a value the player
// saved wins over it after a reload.
async function reducedMotionFollowsTheBrowser(browser, port) {
  const url = `http://127.0.0.1:${port}/`;
  for (const reduce of [true, false]) {
    const context = await browser.createBrowserContext();
    try {
      const page = await context.newPage();
      await page.emulate({ viewport: PHONE, userAgent: await browser.userAgent() });
      await page.emulateMediaFeatures([{ name: 'prefers-reduced-motion', value: reduce ? 'reduce' : 'no-preference' }]);
      const home = await openHome(page, url);
      await tap(page, home.s.settings);
      const motion = (s) => s.toggles && s.toggles.motionToggle;
      let s = await waitFor(page, 'the home settings dialog', (s) => s.views.includes('HomeSetView') && motion(s));
      check(motion(s).on === reduce && s.reducedMotion === reduce,
            `prefers-reduced-motion: ${reduce ? 'reduce' : 'no-preference'} on a fresh store shows Less motion ` +
            `${reduce ? 'on' : 'off'} (${motion(s).on})`);
      if (!reduce) continue;
      await sleep(500);  // the dialog's fade-in ends before the tap
      await page.screenshot({ path: path.join(out, 'less-motion-default.png') });
      await tap(page, motion(s).at);
      s = await waitFor(page, 'the switch turned off', (s) => motion(s) && !motion(s).on);
      await page.waitForFunction(() => Module._nf_web_unsaved() === 0, { timeout: 10000 });
      const again = await openHome(page, url);
      check(again.s.reducedMotion === false, 'after a reload the saved choice (off) wins over prefers-reduced-motion: reduce');
    } finally {
      await context.close();
    }
  }
}

async function main() {
  console.log(`site ${site}:`);
  const { total: gzip, copiesMatch } = gzippedSize(site);
  console.log(`the whole site at gzip -9: ${(gzip / 1024 / 1024).toFixed(2)} MB (goal <= 1.2 MB)`);
  check(gzip <= GOALS.gzipBytes, 'the site is within 3 MB gzipped');
  goal(gzip <= GOALS.siteGzipBytes, 'the whole site is within 1.2 MB at gzip -9');
  check(copiesMatch, 'every file has a .gz and a .br copy holding its bytes');

  let { server, port, state } = await serve(site);
  const url = `http://127.0.0.1:${port}/`;
  const { browser, profile } = await launch('ninefold-chromium-', ['--autoplay-policy=user-gesture-required']);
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
    // Counts the page's WebGL draw calls.
    await countDraws(page);

    // First visit: the home screen, then a new game by a tap.
    const first = await openHome(page, url);
    console.log(`navigation to home screen: ${Math.round(first.ms)} ms (goal: the 2 s loading bar + <= 1 s); ` +
                `the program started after ${Math.round(first.startMs)} ms`);
    goal(first.ms <= GOALS.homeMs, 'the home screen is up within 3 s of the navigation');
    const canvas = await page.evaluate(() => { const c = document.getElementById('canvas'); return [c.width, c.height]; });
    check(canvas[0] === PHONE.width * 3 && canvas[1] === PHONE.height * 3,
          `the canvas has the device's pixels (${canvas[0]}x${canvas[1]})`);
    // The first visit downloads every file once: the offline copy takes
    // the program from the HTTP cache; the page's own files are
    // revalidated, not sent again.
    await page.evaluate(() => navigator.serviceWorker.ready);
    await page.waitForFunction(async () => {
      const names = await caches.keys();
      return names.length === 1 && (await (await caches.open(names[0])).keys()).length >= 7;
    }, { timeout: 20000 });
    const sentTwice = [...state.sent].filter(([, n]) => n > 1);
    check(sentTwice.length === 0 && ['ninefold.', '.wasm', '.data'].every((part) => [...state.sent.keys()].some((f) => f.includes(part))),
          `a cold first visit, offline copy included, transfers each file once (${[...state.sent].map(([f, n]) => `${f} x${n}`).join(', ')})`);
    await sleep(500);
    await page.screenshot({ path: path.join(out, 'home.png') });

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

    // The system takes a touch away mid-drag (touchcancel, which cannot be
    // cancelled): the piece goes back to its slot, nothing is placed, and
    // nothing is logged.
    {
      const before = await waitFor(page, 'the next move', (s) => !!s.move);
      const from = await toPage(page, before.move.from);
      const to = await toPage(page, before.move.to);
      const cdp = await page.createCDPSession();
      const touch = (type, p) => cdp.send('Input.dispatchTouchEvent', { type, touchPoints: p ? [{ x: p.x, y: p.y, id: 7 }] : [] });
      await touch('touchStart', from);
      for (let i = 1; i <= 8; i++) {
        await touch('touchMove', { x: from.x + (to.x - from.x) * i / 8, y: from.y + (to.y - from.y) * i / 8 });
        await sleep(16);
      }
      await touch('touchCancel');
      await sleep(600);
      const after = await waitFor(page, 'the cancelled drag to settle', (s) => !!s.move);
      check(after.score === before.score && JSON.stringify(after.board) === JSON.stringify(before.board) &&
            JSON.stringify(after.move.from) === JSON.stringify(before.move.from),
            'a cancelled touch puts the piece back in its slot and places nothing');
      await cdp.detach();
      s = after;
    }

    // Hidden behind another tab (the browser itself reports the page
    // hidden), the game's sound stops, and it comes back when shown. Every
    // buffer SDL's audio callback fills is looked at.
    {
      await page.evaluate(() => {
        const node = Module.SDL2.audio.scriptProcessorNode;
        const fill = node.onaudioprocess;
        window.__audio = { buffers: 0, audible: 0 };
        node.onaudioprocess = (e) => {
          fill(e);
          const samples = e.outputBuffer.getChannelData(0);
          window.__audio.buffers++;
          if (samples.some((v) => Math.abs(v) > 1e-4)) window.__audio.audible++;
        };
      });
      const listen = async (ms) => {
        await page.evaluate(() => { window.__audio.buffers = 0; window.__audio.audible = 0; });
        await sleep(ms);
        return page.evaluate(() => ({ ...window.__audio, state: document.visibilityState }));
      };
      const shown = await listen(1500);
      const other = await browser.newPage();
      await other.bringToFront();
      await page.waitForFunction(() => document.visibilityState === 'hidden', { timeout: 5000 });
      const hidden = await listen(2000);
      await page.bringToFront();
      await other.close();
      await page.waitForFunction(() => document.visibilityState === 'visible', { timeout: 5000 });
      await sleep(300);
      const back = await listen(1500);
      console.log(`audible buffers: shown ${shown.audible}/${shown.buffers}, hidden ${hidden.audible}/${hidden.buffers} ` +
                  `(page ${hidden.state}), shown again ${back.audible}/${back.buffers}`);
      check(shown.audible > 0, 'the music plays while the page is shown');
      check(hidden.state === 'hidden' && hidden.audible === 0, 'the browser reports the page hidden, and no buffer is audible');
      check(back.audible > 0, 'shown again, the music plays on');
    }
    for (let i = 0; i < 3 && s.move; i++) {  // a few more moves, for a fuller picture
      await dragByTouch(page, s.move, 12);
      s = await settled(page, s);
    }
    await sleep(400);
    await page.screenshot({ path: path.join(out, 'game.png') });
    // The game screen at rest draws nothing: frames whose picture would not
    // change issue no WebGL draw call.
    await waitFor(page, 'the game at rest', (s) => !!s.move || s.views.includes('RewardView'));
    await sleep(500);
    const idleDraws = await page.evaluate(async () => {
      const start = window.__draws;
      let frames = 0;
      await new Promise((resolve) => {
        const t0 = performance.now();
        const tick = () => { frames++; if (performance.now() - t0 < 1000) requestAnimationFrame(tick); else resolve(); };
        requestAnimationFrame(tick);
      });
      return { draws: window.__draws - start, frames };
    });
    console.log(`WebGL draw calls over ${idleDraws.frames} frames of the game screen at rest: ${idleDraws.draws}`);
    check(idleDraws.frames > 0 && idleDraws.draws === 0, 'the game screen at rest issues no WebGL draw call');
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
    await server.kill();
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
    ({ server, port, state } = await serve(site));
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

    // Turned to landscape, the canvas follows the window; on a phone the
    // "turn upright" layer covers it and takes every touch while the game
    // runs on; upright again, the game plays. A tablet plays in landscape.
    const upright = () => page.evaluate(() => {
      const layer = document.getElementById('upright');
      const hit = document.elementFromPoint(innerWidth / 2, innerHeight / 2);
      return getComputedStyle(layer).display !== 'none' && layer.contains(hit);
    });
    const atRatio1 = await waitFor(page, 'the game at ratio 1', (s) => !!s.move);
    await page.setViewport({ ...PHONE, width: PHONE.height, height: PHONE.width });
    await sleep(500);
    const turned = await page.evaluate(() => { const c = document.getElementById('canvas'); return [c.width, c.height]; });
    check(turned[0] === PHONE.height * 3 && turned[1] === PHONE.width * 3,
          `turned to landscape, the canvas follows the window (${turned[0]}x${turned[1]})`);
    check(await upright(), 'a phone in landscape shows the "turn upright" layer over the game');
    await page.screenshot({ path: path.join(out, 'landscape.png') });
    const settingsBtn = await toPage(page, [640, 80]);
    await page.touchscreen.tap(settingsBtn.x, settingsBtn.y);
    await sleep(300);
    s = await status(page);
    check(JSON.stringify(s.views) === JSON.stringify(atRatio1.views) && s.score === atRatio1.score, 'the layer takes the touches');
    await page.setViewport({ ...PHONE, width: 1024, height: 768, deviceScaleFactor: 2 });
    await sleep(300);
    check(!(await upright()), 'a tablet in landscape plays, letterboxed, without the layer');
    await page.screenshot({ path: path.join(out, 'tablet-landscape.png') });
    await page.setViewport({ ...PHONE, deviceScaleFactor: 1 });
    await sleep(300);
    check(!(await upright()), 'upright again, the layer is gone');
    s = await waitFor(page, 'the game upright again', (s) => !!s.move);
    await dragByTouch(page, s.move, 12);
    s = await settled(page, s);
    check(s.score > atRatio1.score, 'upright again, a piece can be placed');

    // Small and tall phones, looked at in the note.
    for (const [w, h, name] of [[360, 640, 'game-360x640.png'], [390, 844, 'game-390x844.png']]) {
      await page.setViewport({ ...PHONE, width: w, height: h, deviceScaleFactor: 3 });
      await sleep(400);
      await page.screenshot({ path: path.join(out, name) });
    }
    // A dialog's dim covers the page's bands above and below the picture too.
    await tap(page, [649, 95]);
    await waitFor(page, 'the settings dialog', (s) => s.views.includes('SetView'));
    await sleep(700);
    await page.screenshot({ path: path.join(out, 'dialog-390x844.png') });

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

    await reducedMotionFollowsTheBrowser(browser, port);

    // A new build served at the same address: the home screen offers it,
    // and a tap switches to it.
    {
      const next = fs.mkdtempSync(path.join(os.tmpdir(), 'ninefold-next-'));
      fs.cpSync(site, next, { recursive: true });
      const marker = 'next-build-' + Date.now();
      const index = path.join(next, 'index.html');
      fs.writeFileSync(index, fs.readFileSync(index, 'utf8').replace(/<meta name="ninefold-build" content="[^"]*">/,
                                                                     `<meta name="ninefold-build" content="${marker}">`));
      const worker = path.join(next, 'sw.js');
      fs.writeFileSync(worker, fs.readFileSync(worker, 'utf8').replace(/const CACHE = 'ninefold-[^']*';/, `const CACHE = 'ninefold-${marker}';`));
      state.root = next;
      home = await openHome(page, `http://127.0.0.1:${port}/`);
      await page.evaluate(() => navigator.serviceWorker.getRegistration().then((r) => r.update()));
      await page.waitForFunction(() => document.body.dataset.update === 'ready', { timeout: 20000 });
      const notice = await page.evaluate(() => {
        const r = document.getElementById('update').getBoundingClientRect();
        return { x: r.x + r.width / 2, y: r.y + r.height / 2, w: r.width, h: r.height };
      });
      check(notice.w > 0 && notice.h >= 44, `the home screen shows the new-version notice (${Math.round(notice.w)}x${Math.round(notice.h)} CSS px)`);
      await page.screenshot({ path: path.join(out, 'update-notice.png') });
      const build = () => page.evaluate(() => document.querySelector('meta[name="ninefold-build"]').content);
      check((await build()) !== marker, 'until the tap, the page stays on its build');
      const reloaded = page.waitForNavigation({ timeout: 20000 });
      await page.touchscreen.tap(notice.x, notice.y);
      await reloaded;
      await page.waitForFunction(() => typeof window.ninefoldLoadMs === 'number', { timeout: 30000 });
      check((await build()) === marker, 'the tap switches to the new build');
      state.root = site;
    }

    // On a slow link the download bar moves while the program's code
    // arrives, not only with its data: it counts every byte the start needs.
    {
      const cold = await browser.createBrowserContext();
      const slow = await cold.newPage();
      await slow.emulate({ viewport: PHONE, userAgent: await browser.userAgent() });
      await slow.evaluateOnNewDocument(() => {
        window.__bar = [];
        const sample = () => {
          const fill = document.getElementById('loading-fill');
          if (fill) window.__bar.push([performance.now(), parseFloat(fill.style.width) || 0]);
          if (typeof window.ninefoldStartMs !== 'number') requestAnimationFrame(sample);
        };
        requestAnimationFrame(sample);
      });
      state.slow = /\.wasm$/;
      await openHome(slow, `http://127.0.0.1:${port}/`);
      state.slow = null;
      const { bar, wasmEnd, dataEnd } = await slow.evaluate(() => {
        const end = (ext) => performance.getEntriesByType('resource').find((e) => e.name.endsWith(ext)).responseEnd;
        return { bar: window.__bar, wasmEnd: end('.wasm'), dataEnd: end('.data') };
      });
      const at = (t) => bar.filter(([time]) => time <= t).reduce((v, [, w]) => Math.max(v, w), 0);
      const during = bar.filter(([time, w]) => time > dataEnd && time < wasmEnd && w > 5 && w < 95).length;
      console.log(`download bar: ${at(dataEnd).toFixed(0)} % when the data was in, ${during} samples between while the ` +
                  `code arrived, ${at(Infinity).toFixed(0)} % at the start (data in at ${Math.round(dataEnd)} ms, code at ${Math.round(wasmEnd)} ms)`);
      check(dataEnd < wasmEnd && at(dataEnd) < 95 && during > 0 && at(Infinity) >= 99.9,
            'the download bar counts the program\'s code: it fills as the code arrives and is full only then');
      await cold.close();
    }

    await hapticsCase(browser, `http://127.0.0.1:${port}/`);
    await tapTargetsCase(browser, `http://127.0.0.1:${port}/`);

    // A second tab on the same store is refused while the first is open,
    // and starts by itself once the first closes.
    {
      const second = await browser.newPage();
      second.on('pageerror', (e) => pageErrors.push(String(e)));
      await second.emulate({ viewport: PHONE, userAgent: await browser.userAgent() });
      await second.goto(`http://127.0.0.1:${port}/`, { waitUntil: 'load' });
      await second.waitForFunction(() => document.body.dataset.state === 'refused', { timeout: 20000 });
      check(await second.evaluate(() => typeof Module._nf_web_status === 'function' &&
                                        Module.UTF8ToString(Module._nf_web_status()) === '{}'),
            'a second tab is refused and runs no game');
      await page.close();
      await second.waitForFunction(() => typeof window.ninefoldLoadMs === 'number', { timeout: 20000 });
      const started = await waitFor(second, 'the second tab\'s home screen', (s) => s.views.includes('HomePanel'));
      check(started.views.includes('HomePanel'), 'closing the first tab starts the second by itself');
      await second.screenshot({ path: path.join(out, 'second-tab.png') });
    }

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

// The figures of --bench, one "name: value" line each.
async function runBench() {
  const { server, port } = await serve(site);
  const { browser, profile } = await launch('ninefold-chromium-');
  try {
    const page = await browser.newPage();
    await page.emulate({ viewport: PHONE, userAgent: 'Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/124.0 Mobile Safari/537.36' });
    await countDraws(page);
    const home = await openHome(page, `http://127.0.0.1:${port}/`);
    await tap(page, home.s.newGame);
    let s = await waitFor(page, 'a new game', (s) => s.views.includes('GamePanel') && !!s.move);
    await sleep(500);
    const cdp = await page.createCDPSession();
    await cdp.send('Emulation.setCPUThrottlingRate', { rate: 4 });
    // The program's own time in each frame, from the page's main loop hooks.
    await page.evaluate(() => {
      window.__frameMs = [];
      let t0 = 0;
      Module.preMainLoop = () => { t0 = performance.now(); };
      Module.postMainLoop = () => { window.__frameMs.push(performance.now() - t0); };
    });
    const quantiles = (ms) => {
      const sorted = ms.slice().sort((a, b) => a - b);
      return (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
    };
    // The same frame with nothing to draw, under the same throttle: what the
    // measure itself costs (the throttle stops the page's thread in slices,
    // and a frame caught by one counts the pause).
    await sleep(300);
    const rest = await page.evaluate(async () => {
      window.__frameMs = [];
      await new Promise((r) => setTimeout(r, 2000));
      return window.__frameMs.slice();
    });
    const atRest = quantiles(rest);
    console.log(`browser resting frame at ratio 3, 4x throttled, program time p50: ${atRest(0.5).toFixed(2)} ms`);
    console.log(`browser resting frame at ratio 3, 4x throttled, program time p95: ${atRest(0.95).toFixed(2)} ms (${rest.length} frames)`);
    const from = await toPage(page, s.move.from);
    const to = await toPage(page, s.move.to);
    await page.touchscreen.touchStart(from.x, from.y);
    await sleep(100);
    await page.evaluate(() => { window.__frameMs = []; });
    for (let i = 1; i <= 120; i++) {
      const t = (i % 60) / 60;
      await page.touchscreen.touchMove(from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t);
      await sleep(16);
    }
    const ms = await page.evaluate(() => window.__frameMs.slice());
    await page.touchscreen.touchEnd();
    await cdp.send('Emulation.setCPUThrottlingRate', { rate: 1 });
    const at = quantiles(ms);
    console.log(`browser drag frame at ratio 3, 4x throttled, program time p50: ${at(0.5).toFixed(2)} ms`);
    console.log(`browser drag frame at ratio 3, 4x throttled, program time p95: ${at(0.95).toFixed(2)} ms (${ms.length} frames)`);
    s = await waitFor(page, 'the game at rest', (s) => !!s.move || s.views.includes('RewardView'));
    await sleep(1000);
    const idle = await page.evaluate(async () => {
      const start = window.__draws;
      const frames0 = window.__frameMs.length;
      await new Promise((r) => setTimeout(r, 2000));
      return { draws: window.__draws - start, frames: window.__frameMs.length - frames0 };
    });
    console.log(`browser idle game screen, WebGL draw calls: ${idle.draws} over ${idle.frames} frames`);
  } finally {
    await browser.close();
    server.kill();
    fs.rmSync(profile, { recursive: true, force: true });
  }
}

(bench ? runBench() : main()).catch((e) => {
  console.error(e);
  process.exit(1);
});
