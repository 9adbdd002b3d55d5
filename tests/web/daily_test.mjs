// The daily game in the browser build, as a phone plays it: the first deals
// of a fixed day against the desktop's golden list; the Daily button tapped
// by touch, the day's game played to its end by the page's built-in player
// through the pointer; the result's Copy button tapped, and the share line
// read back from the page's clipboard; a reload keeps the statistics.
//
// Usage: node tests/web/daily_test.mjs SITE
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { checks, launch, PHONE, serve, sleep, status, tap, waitFor } from './page_kit.mjs';

const [site] = process.argv.slice(2);
if (!site) {
  console.error('usage: node daily_test.mjs SITE');
  process.exit(2);
}
const HERE = path.dirname(fileURLToPath(import.meta.url));
const GOLDEN = path.join(HERE, '..', 'rules', 'daily_golden.txt');
const tally = checks();
const check = tally.check;

async function openHome(page, url) {
  await page.goto(url, { waitUntil: 'load' });
  return waitFor(page, 'the home screen', (s) => s.views.includes('HomePanel') && s.daily, 30000);
}

async function main() {
  const { server, port } = await serve(site);
  const url = `http://127.0.0.1:${port}/`;
  const { browser, profile } = await launch('ninefold-daily-');
  try {
    await browser.defaultBrowserContext().overridePermissions(url, ['clipboard-read', 'clipboard-write',
                                                                     'clipboard-sanitized-write']);
    const page = await browser.newPage();
    const pageErrors = [];
    page.on('pageerror', (e) => pageErrors.push(String(e)));
    await page.emulate({ viewport: PHONE, userAgent: 'Mozilla/5.0 (Linux; Android 14; Pixel 8) Mobile' });
    await openHome(page, url);

    // The golden list: the browser's standard library distributes its own
    // integers differently; the daily's draws must not.
    const golden = fs.readFileSync(GOLDEN, 'utf8').split('\n').filter((l) => l && !l.startsWith('#'));
    const opening = await page.evaluate((n) => Module.ccall('nf_web_daily_opening', 'string', ['string', 'number'],
                                                            ['2026-12-25', n]), golden.length);
    check(opening === golden.join('\n') + '\n', `the first ${golden.length} deals of 2026-12-25 match the golden list`);
    if (opening !== golden.join('\n') + '\n') console.log(opening);

    // The day's game, begun by a tap and played to its end.
    const home = await status(page);
    await tap(page, home.daily);
    await waitFor(page, 'the daily game', (s) => s.views.includes('GamePanel') && s.dailyDate);
    let moves = 0;
    for (const start = Date.now(); ;) {
      const r = await page.evaluate((seed) => Module._nf_web_daily_step(seed), moves + 1);
      if (r === 2) break;
      if (r === 1) moves++;
      if (r < 0) throw new Error('no daily game to play');
      if (Date.now() - start > 120000) throw new Error(`the daily game did not end (${moves} moves)`);
      await sleep(30);
    }
    const result = await waitFor(page, 'the result view', (s) => s.views.includes('DailyResultView') && s.copy);
    check(/^Ninefold daily \d{4}-\d\d-\d\d \u2014 [\d ]+ points in \d+ moves$/.test(result.shareLine),
          `the result view's share line: ${result.shareLine}`);
    check(!result.views.includes('RewardView'), 'the daily ends in its own result view');

    // Copy, by a tap: the page's clipboard gets the line.
    await tap(page, result.copy);
    const copied = await waitFor(page, 'the copy', (s) => s.clipboard === result.shareLine, 5000).catch(() => null);
    check(!!copied, 'the copy button puts the share line on the program\'s clipboard');
    const pageClipboard = await page.evaluate(async () => {
      for (let i = 0; i < 40 && window.ninefoldClipboard === undefined; i++) await new Promise((r) => setTimeout(r, 50));
      let read = null;
      try { read = await navigator.clipboard.readText(); } catch (e) { read = `(${e})`; }
      return { kept: window.ninefoldClipboard, read };
    });
    check(pageClipboard.read === result.shareLine, `the browser's clipboard reads the share line (${pageClipboard.read})`);

    // The statistics survive a reload.
    const before = await status(page);
    check(before.games >= 1 && before.dailyDays.length >= 1, `the game is counted (${before.games} games, days ${before.dailyDays})`);
    await sleep(600);  // the save reaches IndexedDB within its interval
    await page.evaluate(() => Module._nf_web_flush());
    await sleep(300);
    const again = await openHome(page, url);
    check(again.games === before.games && JSON.stringify(again.dailyDays) === JSON.stringify(before.dailyDays),
          `the statistics are kept across a reload (${again.games} games, days ${again.dailyDays})`);
    await tap(page, again.stats);
    await waitFor(page, 'the statistics view', (s) => s.views.includes('StatsView'), 5000)
        .then(() => check(true, 'the Stats button opens the statistics'))
        .catch(() => check(false, 'the Stats button opens the statistics'));
    check(pageErrors.length === 0, `no page errors${pageErrors.length ? ': ' + pageErrors.join('; ') : ''}`);
  } finally {
    await browser.close();
    server.kill();
    fs.rmSync(profile, { recursive: true, force: true });
  }
  console.log(tally.failed ? `${tally.failed} check(s) failed` : 'all daily checks passed');
  process.exit(tally.failed ? 1 : 0);
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
