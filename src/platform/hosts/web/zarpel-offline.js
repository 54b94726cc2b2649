// The page's service worker: every file of the page comes from the server while it answers,
// and the copy kept here is brought up to date each time; without the network the kept copy
// is served, so a page loaded once plays offline. The page's address without its query
// (the switches that tests pass) names the copy.
'use strict';

const CACHE = 'zarpel-page';
const FILES = ['./', 'zarpel-page.js', 'zarpel-audio.js', 'zarpel-speaker.wasm', 'zarpel.js', 'zarpel.wasm',
               'WORMSCRN.DAT'];

function keyOf(url) {
    const u = new URL(url);
    u.search = '';
    u.hash = '';
    if (u.pathname.endsWith('/index.html')) u.pathname = u.pathname.slice(0, -'index.html'.length);
    return u.href;
}

self.addEventListener('install', (e) => {
    e.waitUntil(caches.open(CACHE).then((c) => c.addAll(FILES)).then(() => self.skipWaiting()));
});

self.addEventListener('activate', (e) => e.waitUntil(self.clients.claim()));

self.addEventListener('fetch', (e) => {
    const req = e.request;
    if (req.method !== 'GET' || new URL(req.url).origin !== location.origin) return;
    const key = keyOf(req.url);
    const answer = fetch(req).then((res) => {
        // Copied before the page reads the body.
        const copy = res.status === 200 ? res.clone() : null;
        return {res, stored: copy && caches.open(CACHE).then((c) => c.put(key, copy))};
    });
    e.respondWith(answer.then(({res}) => res,
                              () => caches.match(key).then((kept) => kept || Response.error())));
    e.waitUntil(answer.then(({stored}) => stored, () => {}));
});
