// Keeps the site's own files for the page to play offline. A build writes the cache's name
// (the project's version and a hash of the files) and the list of files below: a new build
// is a new worker, which fills its cache, takes over and removes the caches of the old.
// Only these files are answered from the cache; anything else goes to the network as it
// would without a worker, and nothing is fetched from anywhere but this folder.
'use strict';

const CACHE = 'tramol-unbuilt';
const FILES = [];

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(CACHE).then((cache) => cache.addAll(FILES.map((f) => new Request(f, { cache: 'reload' }))))
    .then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(caches.keys()
    .then((names) => Promise.all(names.filter((n) => n.startsWith('tramol-') && n !== CACHE).map((n) => caches.delete(n))))
    .then(() => self.clients.claim()));
});

// The headers that let the page share memory with its player (shared-memory.js): added to
// what this worker answers, so that the page is isolated from a second visit on even where
// its server sends none. The page's files are all of its own origin, as isolation requires.
const ISOLATION = [['Cross-Origin-Opener-Policy', 'same-origin'], ['Cross-Origin-Embedder-Policy', 'require-corp']];
function isolated(response) {
  const headers = new Headers(response.headers);
  for (const [name, value] of ISOLATION) headers.set(name, value);
  return new Response(response.body, { status: response.status, statusText: response.statusText, headers });
}

self.addEventListener('fetch', (event) => {
  const url = new URL(event.request.url);
  const scope = new URL(self.registration.scope);
  if (event.request.method !== 'GET' || url.origin !== scope.origin || !url.pathname.startsWith(scope.pathname)) return;
  const name = url.pathname.slice(scope.pathname.length) || 'index.html';
  if (!FILES.includes(name)) return;
  event.respondWith(caches.open(CACHE).then((cache) => cache.match(name)).then((kept) => kept || fetch(event.request)).then(isolated));
});
