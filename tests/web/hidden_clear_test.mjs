// A phone's page hidden in the middle of a clear: the browser build plays by
// touch until the move the rules foretell clears a group, drops it, and while
// the move still runs brings another tab to the front, so that the browser
// itself reports the page hidden and gives it no frames, for 5 s. Shown
// again, the game finishes the clear and plays on; after the clear and after
// the next move, the record, in memory and as IndexedDB holds it, is what the
// move rule foretold, and the rules' board is what the cells show.
//
// Usage: node tests/web/hidden_clear_test.mjs SITE OUT
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { PHONE, checks, launch, serve, sleep, status, tap, toPage, waitFor } from './page_kit.mjs';

const [site, out] = process.argv.slice(2);
if (!site || !out) {
  console.error('usage: node hidden_clear_test.mjs SITE OUT');
  process.exit(2);
}
fs.mkdirSync(out, { recursive: true });
const HIDDEN_MS = 5000;
const HIDE_INTO_CLEAR_S = 0.3;  // the tab switch itself takes 0.05 to 0.15 s more
const SAVE_DB = '/save';  // IndexedDB's name for the save folder, as the page mounts it
const SAVE_FILE = '/save/ninefold.sqlite';
const RECORD_KEY = 'player';

const tally = checks();
const check = tally.check;
const same = (a, b) => JSON.stringify(a) === JSON.stringify(b);
const sorted = (squares) => [...squares].sort((a, b) => a - b);

async function dragByTouch(page, move) {
  const from = await toPage(page, move.from);
  const to = await toPage(page, move.to);
  await page.touchscreen.touchStart(from.x, from.y);
  for (let i = 1; i <= 12; i++) {
    await page.touchscreen.touchMove(from.x + (to.x - from.x) * i / 12, from.y + (to.y - from.y) * i / 12);
    await sleep(16);
  }
  await page.touchscreen.touchEnd();
}

// The game waits for the next move, or is over.
const atRest = (s) => s.views.includes('GamePanel') && !s.moveRunning && (!!s.move || s.views.includes('RewardView'));

// Drops the status's suggested move and waits for it to end.
async function play(page, s) {
  const frame = s.frame;
  await dragByTouch(page, s.move);
  await waitFor(page, 'the drop', (t) => t.moveRunning || t.score !== s.score);
  return waitFor(page, 'the move to end', (t) => t.frame > frame && atRest(t));
}

// The record as IndexedDB holds it, once every committed change has reached
// it: the store file is read from the save folder's database and its record
// opened with sqlite3.
async function storedRecord(page) {
  await page.waitForFunction(() => Module._nf_web_unsaved() === 0, { timeout: 10000, polling: 50 });
  const bytes = await page.evaluate((name, file) => new Promise((resolve, reject) => {
    const open = indexedDB.open(name);
    open.onerror = () => reject(new Error(`IndexedDB ${name}: ${open.error}`));
    open.onsuccess = () => {
      const db = open.result;
      const get = db.transaction('FILE_DATA', 'readonly').objectStore('FILE_DATA').get(file);
      get.onerror = () => reject(new Error(`IndexedDB ${file}: ${get.error}`));
      get.onsuccess = () => {
        db.close();
        resolve(get.result && get.result.contents ? Array.from(get.result.contents) : null);
      };
    };
  }), SAVE_DB, SAVE_FILE);
  if (!bytes) throw new Error(`IndexedDB holds no ${SAVE_FILE}`);
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'ninefold-store-'));
  try {
    const file = path.join(dir, 'store.sqlite');
    fs.writeFileSync(file, Buffer.from(bytes));
    const text = execFileSync('sqlite3', ['-readonly', file, `SELECT value FROM kv WHERE key = '${RECORD_KEY}'`], { encoding: 'utf8' });
    const record = JSON.parse(text);
    return { score: record.Score, board: sorted(record.BoardData || []) };
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

// The record, the rules' board and the cells after a move, against what the
// move rule foretold of it.
async function checkAgainst(page, s, foretold, when) {
  check(s.score === foretold.score && same(sorted(s.board), foretold.board),
        `${when}: the record is what the move rule foretold (score ${s.score}, ${s.board.length} squares)`);
  check(same(s.model, foretold.board) && same(s.cells, foretold.board), `${when}: the rules' board and the cells agree with it`);
  const stored = await storedRecord(page);
  check(stored.score === foretold.score && same(stored.board, foretold.board),
        `${when}: IndexedDB holds the same record (score ${stored.score}, ${stored.board.length} squares)`);
}

async function main() {
  const { server, port } = await serve(site);
  const { browser, profile } = await launch('ninefold-chromium-');
  try {
    const page = await browser.newPage();
    const pageErrors = [];
    page.on('pageerror', (e) => pageErrors.push(String(e)));
    page.on('console', (m) => { if (m.type() === 'error') pageErrors.push(m.text()); });
    await page.emulate({ viewport: PHONE, userAgent: 'Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/124.0 Mobile Safari/537.36' });
    // The page's own visibility changes and animation frames, counted from
    // the start.
    await page.evaluateOnNewDocument(() => {
      window.__visibility = [];
      document.addEventListener('visibilitychange', () => window.__visibility.push(document.visibilityState));
      window.__rafs = 0;
      const tick = () => { window.__rafs++; requestAnimationFrame(tick); };
      requestAnimationFrame(tick);
    });
    await page.goto(`http://127.0.0.1:${port}/`, { waitUntil: 'load' });
    const home = await waitFor(page, 'the home screen', (s) => s.views.includes('HomePanel') && s.newGame, 30000);
    await tap(page, home.newGame);
    let s = await waitFor(page, 'a new game', (t) => atRest(t) && !!t.move);

    // The tab to bring to the front, opened now so that hiding the game's
    // page costs one switch.
    const other = await browser.newPage();
    await page.bringToFront();
    await page.waitForFunction(() => document.visibilityState === 'visible', { timeout: 5000 });

    // The clearing drop, and the page hidden while its move runs. The switch
    // races the move's 600 ms wait: lost (a loaded machine), the page is
    // shown again and the next clear is tried.
    let foretold, groups, dropped, hidden, hideMs;
    for (let attempt = 1; ; attempt++) {
      for (let i = 0; i < 60 && s.move && !(s.move.groups > 0); i++) s = await play(page, s);
      if (!check(!!(s.move && s.move.groups > 0), `a move that clears comes up (score ${s.score})`)) throw new Error('no clear');
      foretold = { score: s.move.score, board: s.move.board };
      groups = s.move.groups;
      await dragByTouch(page, s.move);
      dropped = await waitFor(page, 'the clearing move', (t) => t.moveRunning && t.score === foretold.score, 5000, 5);
      // Aimed so that the page hides before the blocks' shrink (0.5 s) ends,
      // late enough that the first frame shown again (the engine's largest
      // step) spans the end of the shrink and of the wait.
      await waitFor(page, 'the clear to go on', (t) => !t.moveRunning || t.time - dropped.time >= HIDE_INTO_CLEAR_S, 5000, 5);
      const t0 = Date.now();
      await other.bringToFront();
      await page.waitForFunction(() => document.visibilityState === 'hidden', { timeout: 5000, polling: 10 });
      hideMs = Date.now() - t0;
      hidden = await status(page);
      if (hidden.moveRunning || attempt === 3) break;
      console.log(`the move ended before the page hid (${hideMs} ms to hide); again with the next clear`);
      await page.bringToFront();
      s = await waitFor(page, 'the move to end', (t) => atRest(t) && !!t.move);
    }
    const browserSays = await page.evaluate(() => ({
      state: document.visibilityState,
      hidden: document.hidden,
      // The document's own getter, not one a script put over it.
      native: Object.getOwnPropertyDescriptor(document, 'visibilityState') === undefined &&
              /\[native code\]/.test(String(Object.getOwnPropertyDescriptor(Document.prototype, 'visibilityState').get)),
      events: [...window.__visibility],
      rafs: window.__rafs,
    }));
    check(browserSays.state === 'hidden' && browserSays.hidden && browserSays.native && browserSays.events.at(-1) === 'hidden',
          `another tab in front, the browser reports the game's page hidden (${JSON.stringify(browserSays)})`);
    const shrinking = hidden.cells.length - hidden.model.length;
    check(hidden.moveRunning && same(hidden.model, foretold.board),
          `the page hid in the middle of the clear of ${groups} group(s): the move runs, the rules have freed the squares ` +
          `(${hidden.model.length} taken), ${shrinking} cleared block(s) still shrinking on their cells`);
    // Saved as the page hid: the move's record changes are all made by the
    // clear's step.
    const storedHidden = await storedRecord(page);
    check(storedHidden.score === foretold.score && same(storedHidden.board, foretold.board),
          `as the page hid, IndexedDB got the move's record (score ${storedHidden.score})`);
    await sleep(HIDDEN_MS);
    const still = await status(page);
    const rafsAfter = await page.evaluate(() => window.__rafs);
    console.log(`hidden ${HIDDEN_MS} ms: program frames ${hidden.frame} -> ${still.frame}, page animation frames ` +
                `${browserSays.rafs} -> ${rafsAfter}; the drop seen at frame ${dropped.frame}, the page hidden ` +
                `${(hidden.time - dropped.time).toFixed(3)} s of game time into the clear (the switch took ${hideMs} ms)`);
    check(still.frame === hidden.frame && still.moveRunning && same(still.cells, hidden.cells),
          'hidden, the page gets no frames: the clear stays where it was for the whole time');

    await page.bringToFront();
    await page.waitForFunction(() => document.visibilityState === 'visible', { timeout: 5000, polling: 10 });
    s = await waitFor(page, 'the clear to end once the page is shown', (t) => t.frame > still.frame && atRest(t));
    check(!s.views.includes('RewardView') && !!s.move, `shown again, the clear ends and the game goes on (frame ${s.frame})`);
    await checkAgainst(page, s, foretold, 'after the hidden clear');
    await sleep(300);
    await page.screenshot({ path: path.join(out, 'after-hidden-clear.png') });

    if (s.move) {
      const next = { score: s.move.score, board: s.move.board };
      s = await play(page, s);
      check(s.score > foretold.score, `after the hidden clear a piece is placed and scores (score ${s.score})`);
      await checkAgainst(page, s, next, 'the move after');
    }
    await other.close();
    check(pageErrors.length === 0, `no errors on the page${pageErrors.length ? ': ' + pageErrors.join(' | ') : ''}`);
  } finally {
    await browser.close();
    server.kill();
    fs.rmSync(profile, { recursive: true, force: true });
  }
  if (tally.failed) {
    console.log(`${tally.failed} check(s) failed`);
    process.exit(1);
  }
  console.log('all hidden-clear checks passed');
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
