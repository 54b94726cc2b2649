// The page in Debian's Chromium (headless, Playwright): load to the title, the sizes of
// what is served, the CPU of Chromium's processes in the menu and in a game, and the time
// from an arrow key to the worm's turn on the picture. Prints the figures; asserts nothing.
//
//   NODE_PATH=~/.cache/zarpel/npm/node_modules node bench/web_session.js SITE_DIR [RUNS]
'use strict';

const {chromium} = require('playwright-core');
const {spawn} = require('child_process');
const fs = require('fs');
const path = require('path');
const zlib = require('zlib');

const site = process.argv[2];
const runs = +(process.argv[3] || 5);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const median = (v) => [...v].sort((a, b) => a - b)[Math.floor((v.length - 1) / 2)];
const fmt = (v) => `median ${median(v).toFixed(0)}, min ${Math.min(...v).toFixed(0)}, max ${Math.max(...v).toFixed(0)}`;

function sizes() {
    for (const f of ['zarpel.wasm', 'zarpel.js', 'zarpel-page.js', 'zarpel-audio.js',
                     'zarpel-speaker.wasm', 'index.html',
                     'zarpel-offline.js', 'WORMSCRN.DAT']) {
        const data = fs.readFileSync(path.join(site, f));
        const gz = zlib.gzipSync(data, {level: 9}).length;
        console.log(`size ${f}: ${data.length} bytes, ${gz} gzipped`);
    }
}

async function cpuByType(cdp) {
    const {processInfo} = await cdp.send('SystemInfo.getProcessInfo');
    const by = {};
    for (const p of processInfo) by[p.type] = (by[p.type] || 0) + p.cpuTime;
    return by;
}

async function cpuOver(cdp, seconds, during) {
    const a = await cpuByType(cdp);
    const t = Date.now();
    await during(seconds);
    const b = await cpuByType(cdp);
    const wall = (Date.now() - t) / 1000;
    return Object.keys(b).map((k) => `${k} ${(100 * (b[k] - (a[k] || 0)) / wall).toFixed(1)} %`)
        .join(', ');
}

// Run in the page: for each picture since t, the playfield cells (39 x 23 of 8 x 8 pixels
// from (4, 14), in the mode's pixel width) that hold anything at their middle.
function cellsSince(t) {
    return window.zarpel.framesSince(t).map((f) => {
        const cw = f.w / 40;
        const filled = [];
        for (let row = 0; row < 23; row++)
            for (let col = 0; col < 39; col++) {
                let any = false;
                for (const [dx, dy] of [[-1, 3], [0, 3], [-1, 4], [0, 4]]) {
                    const x = Math.floor(col * cw + 4 + cw / 2) + dx;
                    if (f.indices[(row * 8 + 14 + dy) * f.w + x] !== 0) any = true;
                }
                if (any) filled.push(row * 39 + col);
            }
        return {t: f.t, filled};
    });
}

// The worm's new head: the one cell filled in this picture that was empty in the one before.
function heads(prev, cur) {
    const before = new Set(prev.filled);
    return cur.filled.filter((c) => !before.has(c)).map((c) => [c % 39, Math.floor(c / 39)]);
}

// The way the worm went between its last two single new heads, or null.
function heading(frames) {
    const hs = [];
    for (let k = 1; k < frames.length; k++) {
        const h = heads(frames[k - 1], frames[k]);
        if (h.length === 1) hs.push(h[0]);
    }
    if (hs.length < 2) return null;
    const [a, b] = hs.slice(-2);
    const dx = b[0] - a[0], dy = b[1] - a[1];
    return Math.abs(dx) + Math.abs(dy) === 1 ? [dx, dy] : null;
}

const STEP = {ArrowUp: [0, -1], ArrowDown: [0, 1], ArrowLeft: [-1, 0], ArrowRight: [1, 0]};

// Page time from the key to the first picture whose new head lies that way from the last.
function turnDelay(frames, key, keyT) {
    const [dx, dy] = STEP[key];
    let last = null;
    for (let k = 1; k < frames.length; k++) {
        const h = heads(frames[k - 1], frames[k]);
        if (h.length !== 1) continue;
        if (last && frames[k].t >= keyT && h[0][0] === last[0] + dx && h[0][1] === last[1] + dy)
            return frames[k].t - keyT;
        last = h[0];
    }
    return null;
}

async function main() {
    sizes();
    const server = spawn('python3', ['-u', '-m', 'http.server', '0', '--bind', '127.0.0.1',
                                     '--directory', site], {stdio: ['ignore', 'pipe', 'ignore']});
    const port = await new Promise((resolve) => server.stdout.on('data', (d) => {
        const m = /port (\d+)/.exec(String(d));
        if (m) resolve(+m[1]);
    }));
    const browser = await chromium.launch({executablePath: '/usr/bin/chromium', headless: true,
                                           args: process.getuid() === 0 ? ['--no-sandbox'] : []});
    const cdp = await browser.newBrowserCDPSession();
    try {
        const loads = [];
        const toTitle = [];
        for (let r = 0; r < runs; r++) {
            const context = await browser.newContext({viewport: {width: 1280, height: 1000}});
            const page = await context.newPage();
            await page.goto(`http://127.0.0.1:${port}/?record`);
            await page.waitForFunction(() => window.zarpel && window.zarpel.state().ready);
            loads.push(await page.evaluate(() => performance.now()));
            const clickT = await page.evaluate(() => performance.now());
            await page.click('#play');
            await page.waitForFunction(() => window.zarpel.framesSince(0).length > 0);
            const first = await page.evaluate(() => window.zarpel.framesSince(0)[0].t);
            toTitle.push(first - clickT);
            if (r < runs - 1) await context.close();
            else {
                // The last run stays for the CPU and the key figures.
                console.log(`cpu in the menu (title tune), 8 s: ${await cpuOver(cdp, 8, (s) => sleep(s * 1000))}`);
                await page.keyboard.press('p');
                await sleep(1500);
                const delays = [];
                const keys = ['ArrowUp', 'ArrowRight', 'ArrowDown', 'ArrowLeft'];
                const game = await cpuOver(cdp, 10, async (s) => {
                    // Steering now and then, as a player would.
                    for (let i = 0; i < s; i++) {
                        await page.keyboard.press(keys[i % keys.length]);
                        await sleep(1000);
                    }
                });
                console.log(`cpu in a game, 10 s: ${game}`);
                // Each key turns the worm across its way, from the way the last two heads show;
                // a turn counts when the next head steps that way within two ticks.
                const end = Date.now() + 30000;
                let flip = 0;
                while (Date.now() < end) {
                    const now = await page.evaluate(() => performance.now());
                    const recent = await page.evaluate(`(${cellsSince})(${now - 500})`);
                    const way = heading(recent);
                    if (!way) {
                        // A still picture: the game is over (the worm ran into itself); P at
                        // the menu starts the next one.
                        if (recent.length === 0) await page.keyboard.press('p');
                        await sleep(300);
                        continue;
                    }
                    const key = way[0] !== 0 ? (flip++ % 2 ? 'ArrowUp' : 'ArrowDown')
                                             : (flip++ % 2 ? 'ArrowLeft' : 'ArrowRight');
                    await page.keyboard.press(key);
                    await sleep(700);
                    const keyT = (await page.evaluate(() => window.zarpel.keys())).pop().t;
                    const frames = await page.evaluate(`(${cellsSince})(${keyT - 500})`);
                    const d = turnDelay(frames, key, keyT);
                    if (d !== null && d <= 400) delays.push(d);
                }
                console.log(`key to the worm's turn on the picture, ${delays.length} turns (ms): ${delays.length ? fmt(delays) : 'none seen'}`);
                const report = await page.evaluate(() => window.zarpel.audioReport());
                if (report) {
                    console.log(`audio: ${report.playedSamples} samples played, ${report.lateSamples} late (notes moved later because their change came after their place)`);
                    console.log(`sound latency, stamp to heard: ${(report.latencyUs / 1000).toFixed(1)} ms (30 ms and the device's own delay)`);
                }
                await context.close();
            }
        }
        console.log(`page load to ready (ms), ${runs} loads: ${fmt(loads)}`);
        console.log(`Play to the title's first picture (ms): ${fmt(toTitle)}`);
    } finally {
        await browser.close();
        server.kill();
    }
}

main().catch((e) => {
    console.log(e.stack || String(e));
    process.exit(1);
});
