// The service worker of the installed page: it keeps the page and what
// installing it needs, so that the page opens with no network, and it takes
// a text shared with the page (Android's share sheet) without letting it
// reach the server or the address bar. The build writes the version in:
// a new page brings a new worker, which keeps the new files.
'use strict';
const kVersion = VERSION;
const kCache = 'orvane-' + kVersion;
const kFiles = ['orvane.html', 'orvane.webmanifest', 'orvane.svg', 'orvane-256.png'];

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(kCache).then((cache) => cache.addAll(kFiles)).then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(caches.keys()
    .then((names) => Promise.all(names.filter((n) => n.startsWith('orvane-') && n !== kCache).map((n) => caches.delete(n))))
    .then(() => self.clients.claim()));
});

// The last shared text, until the page asks for it once.
let shared = null;

self.addEventListener('message', (event) => {
  if (event.data === 'shared' && event.ports.length === 1) {
    event.ports[0].postMessage(shared);
    shared = null;
  }
});

self.addEventListener('fetch', (event) => {
  const request = event.request;
  const url = new URL(request.url);
  if (url.origin !== location.origin) return;
  if (request.method === 'POST' && url.pathname.endsWith('/orvane-share')) {
    event.respondWith(request.formData().then((form) => {
      shared = [form.get('title'), form.get('text'), form.get('url')].filter((v) => typeof v === 'string' && v !== '')
        .join('\n');
      return Response.redirect(new URL('orvane.html?shared', self.registration.scope).href, 303);
    }));
    return;
  }
  if (request.method !== 'GET') return;
  // The page's own files from the cache, whatever the address's query; a
  // visit to the folder itself is a visit to the page.
  const scope = new URL(self.registration.scope);
  const wanted = request.mode === 'navigate' && url.pathname === scope.pathname ? new URL('orvane.html', scope).href : request;
  event.respondWith(caches.open(kCache).then((cache) => cache.match(wanted, { ignoreSearch: true }))
    .then((hit) => hit || fetch(request)));
});
