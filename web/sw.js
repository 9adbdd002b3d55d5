// Ninefold's service worker: keeps the whole build in a cache of its own so
// the game opens with no network after the first visit. A new build (another
// BUILD_ID, stamped at build time) fills a fresh cache and waits until the
// page asks it to take over (the player's tap on the home screen's notice)
// or no page of the old one is open; a page never gets half of its files
// from one build and half from the other. The old cache goes once it has.
const CACHE = 'ninefold-@BUILD_ID@';
// Named by their content: whatever copy the HTTP cache holds is the right
// one, so the install takes them from there (the first visit's page has just
// downloaded them) and downloads only what it lacks.
const BUILT = [@BUILT_FILES@];
// Named as they always are: checked with the server, which sends them again
// only when they changed, so the HTTP cache's copy of the previous build's
// is never taken for this one's. The page is kept under './' alone.
const FIXED = ['./', 'manifest.webmanifest', 'icons/icon-192.png', 'icons/icon-512.png'];

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(CACHE).then((cache) => cache.addAll([
    ...FIXED.map((f) => new Request(f, { cache: 'no-cache' })),
    ...BUILT.map((f) => new Request(f, { cache: 'force-cache' })),
  ])));
});

self.addEventListener('message', (event) => {
  if (event.data === 'take-over') self.skipWaiting();
});

self.addEventListener('activate', (event) => {
  event.waitUntil(caches.keys()
    .then((keys) => Promise.all(keys.filter((k) => k.startsWith('ninefold-') && k !== CACHE).map((k) => caches.delete(k)))));
});

// Cache first: the cached build is complete and consistent; the network
// serves only what the cache lacks (a page asked for with a query, say).
self.addEventListener('fetch', (event) => {
  if (event.request.method !== 'GET') return;
  const url = new URL(event.request.url);
  if (url.origin !== self.location.origin) return;
  const page = url.pathname.endsWith('/') || url.pathname.endsWith('/index.html');
  event.respondWith(caches.open(CACHE).then((cache) =>
    (page ? cache.match('./') : cache.match(event.request)).then((hit) => hit || fetch(event.request))));
});
