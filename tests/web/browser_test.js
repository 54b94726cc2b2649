// The page in Debian's Chromium, headless, driven with Playwright: the title (held against
// the headless machine's picture, pixel for pixel after scaling back), P starts a game, an
// arrow key steers (each move drawn alone, as a whole paint would draw it), Esc shows the
// high scores, Q ends with the closing notice; the audio runs and the title tune's first
// notes have their lengths in samples; a damaged maze file gives the desktop's line, and the
// page starts the program again; the high scores kept through a reload, a damaged kept table
// set aside, two tabs' scores; the page played with its server down; keys reach the game
// only while the picture has the focus. No console errors.
//
//   node browser_test.js SITE_DIR REF_DIR DAMAGED_MAZE DAMAGED_TXT ANALYSE_PY WORK_DIR
'use strict';

const {chromium} = require('playwright-core');
const {spawn, spawnSync} = require('child_process');
const fs = require('fs');
const path = require('path');
const zlib = require('zlib');

const [site, refDir, damagedMaze, damagedTxt, analyse, work] = process.argv.slice(2);
const PICTURE_W = 1600;  // 320 x 5 and 640 x 2.5; 200 x 6 rows: every pixel a whole block
const PICTURE_H = 1200;

let failed = 0;
function check(ok, what) {
    console.log(`${ok ? 'ok' : 'FAILED'}: ${what}`);
    if (!ok) failed = 1;
    return ok;
}
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function readPpm(file) {
    const data = fs.readFileSync(file);
    const fields = [];
    let pos = 0;
    while (fields.length < 4) {
        while (/\s/.test(String.fromCharCode(data[pos]))) pos++;
        const start = pos;
        while (!/\s/.test(String.fromCharCode(data[pos]))) pos++;
        fields.push(data.toString('latin1', start, pos));
    }
    const w = +fields[1];
    const h = +fields[2];
    const rgb = new Array(w * h);
    for (let i = 0; i < w * h; i++) {
        const o = pos + 1 + i * 3;
        rgb[i] = (data[o] << 16) | (data[o + 1] << 8) | data[o + 2];
    }
    return {width: w, height: h, rgb};
}

// Chromium's screenshots: 8-bit RGB or RGBA, not interlaced.
function readPng(buf) {
    let pos = 8;
    let w = 0, h = 0, type = 0;
    const idat = [];
    while (pos < buf.length) {
        const len = buf.readUInt32BE(pos);
        const kind = buf.toString('latin1', pos + 4, pos + 8);
        const body = buf.subarray(pos + 8, pos + 8 + len);
        if (kind === 'IHDR') {
            w = body.readUInt32BE(0);
            h = body.readUInt32BE(4);
            if (body[8] !== 8 || body[12] !== 0) throw new Error('unexpected PNG');
            type = body[9];
        } else if (kind === 'IDAT') {
            idat.push(body);
        }
        pos += 12 + len;
    }
    const bpp = type === 6 ? 4 : 3;
    const raw = zlib.inflateSync(Buffer.concat(idat));
    const stride = w * bpp;
    const out = Buffer.alloc(h * stride);
    for (let y = 0; y < h; y++) {
        const f = raw[y * (stride + 1)];
        const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
        for (let x = 0; x < stride; x++) {
            const a = x >= bpp ? out[y * stride + x - bpp] : 0;
            const b = y > 0 ? out[(y - 1) * stride + x] : 0;
            const c = x >= bpp && y > 0 ? out[(y - 1) * stride + x - bpp] : 0;
            let v = line[x];
            if (f === 1) v += a;
            else if (f === 2) v += b;
            else if (f === 3) v += (a + b) >> 1;
            else if (f === 4) {
                const p = a + b - c;
                const pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
                v += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
            }
            out[y * stride + x] = v & 0xff;
        }
    }
    return {width: w, height: h, at: (x, y) => {
        const o = y * stride + x * bpp;
        return (out[o] << 16) | (out[o + 1] << 8) | out[o + 2];
    }};
}

// The screenshot scaled back to the framebuffer: the centre of each pixel's block.
function scaleBack(shot, fbW, fbH) {
    const rgb = new Array(fbW * fbH);
    for (let y = 0; y < fbH; y++)
        for (let x = 0; x < fbW; x++)
            rgb[y * fbW + x] = shot.at(Math.floor((x + 0.5) * shot.width / fbW),
                                       Math.floor((y + 0.5) * shot.height / fbH));
    return rgb;
}

function share(a, b) {
    let same = 0;
    for (let i = 0; i < a.length; i++) if (a[i] === b[i]) same++;
    return same / a.length;
}

async function screenShare(page, ref) {
    const shot = readPng(await page.locator('#screen').screenshot());
    if (shot.width !== PICTURE_W || shot.height !== PICTURE_H)
        throw new Error(`the picture is ${shot.width}x${shot.height}`);
    return share(scaleBack(shot, ref.width, ref.height), ref.rgb);
}

async function pictureShare(page, ref) {
    const p = await page.evaluate(() => window.zarpel.picture());
    return p && p.width === ref.width ? share(p.rgb, ref.rgb) : 0;
}

// Polls until the measure reaches min; returns the best value seen.
async function until(measure, min, seconds) {
    const end = Date.now() + seconds * 1000;
    let best = 0;
    for (;;) {
        best = Math.max(best, await measure());
        if (best >= min || Date.now() > end) return best;
        await sleep(150);
    }
}

// The worm's new cells between two pictures (the playfield's 39 x 23 cells of 8 x 8 pixels
// from (4, 14)): a turn up shows as a column of at least three.
function turnedUp(before, after) {
    const counts = new Map();
    for (let row = 0; row < 23; row++)
        for (let col = 0; col < 39; col++) {
            const pts = [[3, 3], [4, 3], [3, 4], [4, 4]].map(([dx, dy]) =>
                (row * 8 + 14 + dy) * before.width + col * 8 + 4 + dx);
            if (pts.every((i) => before.rgb[i] === 0) && pts.some((i) => after.rgb[i] !== 0))
                counts.set(col, (counts.get(col) || 0) + 1);
        }
    return Math.max(0, ...counts.values()) >= 3;
}

async function noticeText(page, seconds) {
    await page.waitForSelector('#notice:not([hidden])', {timeout: seconds * 1000});
    return page.locator('#console').textContent();
}

// Where the picture is lit: the same numbers on a high-score screen light the same pixels,
// whichever of them is the one that just entered (drawn brighter).
function lit(p) {
    return p.rgb.map((c) => (c !== 0 ? 1 : 0)).join('');
}

const stored = (page, key) => page.evaluate((k) => localStorage.getItem(k), key);

async function reload(page) {
    await page.reload();
    await page.waitForFunction(() => window.zarpel && window.zarpel.state().ready);
}

// From the title, a game of waitMs before Esc (none: Esc as the title goes, before the worm
// has moved); the high-score screen once its entry has stopped flashing, and the text that
// Q then leaves.
async function playToScores(page, ref, waitMs) {
    // In the page, which sees a new picture at once: a loaded machine is late enough to
    // let the worm reach the food when the pictures are read from here.
    const sign = () => {
        let h = 0;
        for (const c of window.zarpel.picture().rgb) h = (Math.imul(h, 31) + c) | 0;
        return h;
    };
    const onTitle = await page.evaluate(`(${sign})()`);
    await page.keyboard.press('p');
    await page.waitForFunction(`(${sign})() !== ${onTitle}`, null, {polling: 20, timeout: 10000});
    if (waitMs) await sleep(waitMs);
    await page.keyboard.press('Escape');
    await sleep(3600);
    const scores = await page.evaluate(() => window.zarpel.picture());
    await until(() => pictureShare(page, ref.title), 1, 10);
    await page.keyboard.press('q');
    return {scores, notice: await noticeText(page, 10)};
}

async function keptScores(page, ref) {
    check((await stored(page, 'zarpel.scores')) === null,
          'without the box ticked a game that entered the table left nothing in the browser');
    await page.check('#keep');
    await page.click('#again');
    await until(() => screenShare(page, ref.title), 1, 10);
    // The worm starts with a row of food ahead of it: two seconds score.
    const first = await playToScores(page, ref, 2000);
    const kept = (await stored(page, 'zarpel.scores')) || '';
    const best = +(kept.split('\n')[1] || 0);
    check(/^zarpel-scores 1\n(\d+\n){6}$/.test(kept) && best > 0,
          `the game's score is kept: ${JSON.stringify(kept)}`);
    check(first.notice === ref.wanted, 'keeping the scores adds no line to the notice');

    await reload(page);
    check(await page.evaluate(() => window.zarpel.state().keep), 'the box is still ticked after a reload');
    await page.click('#play');
    await until(() => screenShare(page, ref.title), 1, 10);
    // At once, before the worm reaches the food: a 0 that enters below the kept score.
    const second = await playToScores(page, ref, 0);
    const a = lit(first.scores), b = lit(second.scores);
    check(a === b, `after the reload the high-score screen shows the kept table again ` +
                   `(${[...a].filter((c, i) => c !== b[i]).length} pixels differ)`);
    const after = await stored(page, 'zarpel.scores');
    check(after === kept, `the second game's 0 changed no score: ${JSON.stringify(after)}`);

    await page.evaluate(() => localStorage.setItem('zarpel.scores', 'scores\u0000lost\n'));
    await reload(page);
    await page.click('#play');
    await until(() => screenShare(page, ref.title), 1, 10);
    const third = await playToScores(page, ref, 0);
    check(third.notice.startsWith('zarpel: this browser\'s storage (zarpel.scores) is not a ' +
                                  'high-score table (') &&
          third.notice.includes('; kept as zarpel.scores.damaged.1, the table starts empty\n') &&
          third.notice.endsWith(ref.wanted),
          `a damaged table is told: ${JSON.stringify(third.notice.split('\n')[0])}`);
    check((await stored(page, 'zarpel.scores.damaged.1')) === 'scores\u0000lost\n',
          'the damaged table is set aside as it was');
    const fresh = await stored(page, 'zarpel.scores');
    check(fresh === 'zarpel-scores 1\n0\n0\n0\n0\n0\n0\n',
          `the game after it started from a fresh table: ${JSON.stringify(fresh)}`);
}

// Two tabs that started from the same kept table each enter a score: both are kept.
async function twoTabs(page, other, ref) {
    const problems = [];
    other.on('console', (m) => {
        if (m.type() === 'error') problems.push(m.text());
    });
    other.on('pageerror', (e) => problems.push(String(e)));
    await other.goto(page.url());
    await other.waitForFunction(() => window.zarpel && window.zarpel.state().ready);
    const before = await stored(page, 'zarpel.scores');
    const tabs = [page, other];
    for (const tab of tabs) {
        await tab.click(tab === page ? '#again' : '#play');
        await until(() => pictureShare(tab, ref.title), 1, 10);
    }
    for (const tab of tabs) await tab.keyboard.press('p');
    await sleep(2500);
    for (const tab of tabs) await tab.keyboard.press('Escape');
    await sleep(5500);
    for (const tab of tabs) {
        await until(() => pictureShare(tab, ref.title), 1, 10);
        await tab.keyboard.press('q');
        await noticeText(tab, 10);
    }
    const after = (await stored(page, 'zarpel.scores')) || '';
    const scores = after.split('\n').slice(1, 7).map(Number);
    check(before === 'zarpel-scores 1\n0\n0\n0\n0\n0\n0\n' &&
          scores.filter((v) => v > 0).length === 2,
          `two tabs that saved one after the other both kept their score: ${JSON.stringify(after)}`);
    check(problems.length === 0, `no errors in the second tab's console ${problems.join('; ')}`);
    await other.close();
}

// With the server gone the page loads from what its service worker kept.
async function offline(page, server, title) {
    const ready = await page.evaluate(() => Promise.race([
        navigator.serviceWorker.ready.then(() => true),
        new Promise((r) => setTimeout(() => r(false), 5000))]));
    check(ready, 'the service worker is ready');
    server.kill();
    await new Promise((r) => server.once('exit', r));
    await reload(page);
    await page.click('#play');
    const share = await until(() => screenShare(page, title), 1, 10);
    check(share === 1, `with the server down the page plays its title (${share.toFixed(4)})`);
    check((await page.evaluate(() => window.zarpel.state().audio)) === 'running',
          'and its sound runs');
    // A key typed into the rest of the page is not the game's.
    await page.focus('#full');
    await page.keyboard.press('p');
    await sleep(1000);
    const stayed = await screenShare(page, title);
    check(stayed === 1, `P with the focus on a button leaves the title alone (${stayed.toFixed(4)})`);
    await page.evaluate(() => window.zarpel.quit());
    await noticeText(page, 10);
}

async function main() {
    const server = spawn('python3', ['-u', '-m', 'http.server', '0', '--bind', '127.0.0.1',
                                     '--directory', site], {stdio: ['ignore', 'pipe', 'pipe']});
    const port = await new Promise((resolve, reject) => {
        server.stdout.on('data', (d) => {
            const m = /port (\d+)/.exec(String(d));
            if (m) resolve(+m[1]);
        });
        server.on('exit', () => reject(new Error('the server did not start')));
    });
    const browser = await chromium.launch({
        executablePath: process.env.ZARPEL_CHROMIUM || '/usr/bin/chromium',
        headless: true,
        args: process.getuid && process.getuid() === 0 ? ['--no-sandbox'] : [],
    });
    try {
        const context = await browser.newContext({viewport: {width: PICTURE_W, height: 1400}});
        const page = await context.newPage();
        const problems = [];
        page.on('console', (m) => {
            if (m.type() === 'error') problems.push(m.text());
        });
        page.on('pageerror', (e) => problems.push(String(e)));
        page.on('requestfailed', (r) => problems.push(`${r.url()}: failed`));

        const t0 = Date.now();
        await page.goto(`http://127.0.0.1:${port}/?record`);
        await page.waitForFunction(() => window.zarpel && window.zarpel.state().ready);
        const loaded = Date.now() - t0;
        // As a player reads the page before Play: the service worker's first copy of the
        // files is done before the tune, whose notes it could push late on a busy machine.
        await page.waitForFunction(() => window.zarpel.state().offline, null, {timeout: 30000});
        // The bar above the picture takes its height; the rest is the 4:3 picture.
        const bar = await page.evaluate(() =>
            Math.ceil(document.getElementById('bar').getBoundingClientRect().height));
        await page.setViewportSize({width: PICTURE_W, height: PICTURE_H + bar});

        const title = readPpm(path.join(refDir, 'title.ppm'));
        const game = readPpm(path.join(refDir, 'game.ppm'));
        const scores = readPpm(path.join(refDir, 'scores.ppm'));

        const t1 = Date.now();
        await page.click('#play');
        const titleShare = await until(() => screenShare(page, title), 1, 10);
        console.log(`page load ${loaded} ms, Play to the title ${Date.now() - t1} ms`);
        check(titleShare === 1, `the title on the screen, pixel for pixel (${titleShare.toFixed(4)})`);
        const shown = Date.now();
        check((await page.evaluate(() => window.zarpel.state().audio)) === 'running',
              'the audio context runs after the click');

        // P, once the tune's first notes have sounded.
        await sleep(Math.max(0, 5000 - (Date.now() - shown)));
        await page.keyboard.press('p');
        const gameShare = await until(() => pictureShare(page, game), 0.98, 10);
        check(gameShare >= 0.98, `P starts a game (${gameShare.toFixed(4)} of the playfield)`);
        const scroll = await page.evaluate(() => window.scrollY);

        const before = await page.evaluate(() => window.zarpel.picture());
        await page.keyboard.press('ArrowUp');
        let steered = false;
        for (let i = 0; i < 12 && !steered; i++) {
            await sleep(200);
            steered = turnedUp(before, await page.evaluate(() => window.zarpel.picture()));
        }
        check(steered, 'the up arrow turns the worm up the screen');

        // Each move is drawn alone: the canvas must hold what a whole paint draws, where the
        // picture fills it by whole numbers and where it is scaled smoothly, a filter's
        // reach around each change (one level apart at most: the browser's rounding).
        const alone = await page.evaluate(() => window.zarpel.paintedAsWhole());
        check(alone.pixels === 0,
              `the moves drawn alone leave what a whole paint draws (${alone.pixels} pixels differ)`);
        await page.setViewportSize({width: 1000, height: 750 + bar});
        await sleep(1200);
        const smooth = await page.evaluate(() => window.zarpel.paintedAsWhole());
        check(smooth.most <= 1,
              `scaled smoothly, too (${smooth.pixels} pixels differ, by ${smooth.most} at most)`);
        await page.setViewportSize({width: PICTURE_W, height: PICTURE_H + bar});
        check(scroll === (await page.evaluate(() => window.scrollY)),
              'the arrow keys do not scroll the page');

        await page.keyboard.press('Escape');
        await sleep(3300);
        const scoresShare = await until(() => screenShare(page, scores), 0.98, 3);
        check(scoresShare >= 0.98, `Esc shows the high scores (${scoresShare.toFixed(4)})`);

        await sleep(3000);
        await page.keyboard.press('q');
        const notice = await noticeText(page, 10);
        const wanted = fs.readFileSync(path.join(refDir, 'console.txt'), 'utf8');
        check(notice === wanted, 'Q ends with the closing notice, as the desktop prints it');
        check((await page.evaluate(() => window.zarpel.state().status)) === 0, 'status 0');

        const report = await page.evaluate(() => window.zarpel.audioReport());
        check(report && report.rate === 48000, 'the audio node reports at 48 kHz');
        if (report) {
            const raw = path.join(work, 'audio.raw');
            fs.writeFileSync(raw, Buffer.from(new Float32Array(report.samples).buffer));
            console.log(`audio: ${report.playedSamples} samples played, ${report.lateSamples} late`);
            const r = spawnSync('python3', [analyse, 'audio', raw, path.join(refDir, 'speaker.txt'),
                                            '10'], {encoding: 'utf8'});
            process.stdout.write(r.stdout + r.stderr);
            check(r.status === 0, 'the title tune\'s first notes have their lengths in samples');
        }

        // A damaged maze file of the player's: the desktop's line, then the built-in mazes
        // again from the same page.
        await page.setInputFiles('#maze', damagedMaze);
        await page.waitForFunction(() => document.getElementById('mazename').textContent !==
                                         'the built-in mazes');
        await page.click('#again');
        await sleep(1500);
        await page.keyboard.press('p');
        const damaged = await noticeText(page, 10);
        check(damaged === fs.readFileSync(damagedTxt, 'utf8'),
              `a damaged maze file gives the desktop's line: ${JSON.stringify(damaged.trim())}`);
        await page.click('#builtin');
        await page.click('#again');
        const again = await until(() => screenShare(page, title), 1, 10);
        check(again === 1, `Play again shows the title again (${again.toFixed(4)})`);
        await page.evaluate(() => window.zarpel.quit());
        const second = await noticeText(page, 10);
        check(second === wanted, 'leaving the page ends the program the normal way');

        await keptScores(page, {title, game, wanted});
        await twoTabs(page, await context.newPage(), {title, game, wanted});
        await offline(page, server, title);

        check(problems.length === 0, `no errors in the console${problems.length ? ': ' + problems.join('; ') : ''}`);
        await context.close();
    } finally {
        await browser.close();
        server.kill();
    }
}

main().then(() => {
    console.log(failed ? 'the browser test FAILED' : 'browser test: every check held');
    process.exit(failed);
}, (e) => {
    console.log(`FAILED: ${e.stack || e}`);
    process.exit(1);
});
