// The page's service worker: a second visit loads from its cache, online or not. It keeps the
// files offline.json lists (written by tools/web.sh with a version that changes with them),
// fetched once the page has loaded its piano; requests are answered from the cache first, then
// from the network. A new version replaces the old cache.
const PREFIX = 'halcyra-';

async function manifest() {
  const response = await fetch('offline.json', { cache: 'no-cache' });
  if (!response.ok) throw new Error(`offline.json: HTTP ${response.status}`);
  return response.json();
}

self.addEventListener('install', (event) => {
  event.waitUntil((async () => {
    const { version, files } = await manifest();
    const cache = await caches.open(PREFIX + version);
    // The page has just fetched these: most come from the browser's HTTP cache.
    await cache.addAll(['./', ...files].map((file) => new Request(file, { cache: 'force-cache' })));
    await self.skipWaiting();
  })());
});

self.addEventListener('activate', (event) => {
  event.waitUntil((async () => {
    const { version } = await manifest().catch(() => ({ version: null }));
    for (const name of await caches.keys()) {
      if (version && name.startsWith(PREFIX) && name !== PREFIX + version) await caches.delete(name);
    }
    await self.clients.claim();
  })());
});

self.addEventListener('fetch', (event) => {
  const { request } = event;
  if (request.method !== 'GET' || new URL(request.url).origin !== location.origin) return;
  event.respondWith((async () => {
    const cached = await caches.match(request, { ignoreSearch: request.mode === 'navigate' });
    return cached ?? fetch(request);
  })());
});
