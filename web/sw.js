// Ninefold's service worker: keeps the whole build in a cache of its own so
// the game opens with no network after the first visit. A new build (another
// BUILD_ID, stamped at build time) fills a fresh cache and takes over once no
// page of the old one is open (no skipWaiting: a page must never get half of
// its files from one build and half from another), dropping the old cache.
const CACHE = 'ninefold-@BUILD_ID@';
const FILES = ['./', 'index.html', 'manifest.webmanifest', 'ninefold.js', 'ninefold.wasm', 'ninefold.data',
               'icons/icon-192.png', 'icons/icon-512.png'];

// The files come from the server itself, never from the HTTP cache, which
// may still hold the previous build's.
self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(CACHE).then((cache) => cache.addAll(FILES.map((f) => new Request(f, { cache: 'reload' })))));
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
  event.respondWith(caches.open(CACHE).then((cache) =>
    cache.match(event.request, { ignoreSearch: url.pathname.endsWith('/') || url.pathname.endsWith('index.html') })
      .then((hit) => hit || fetch(event.request))));
});
