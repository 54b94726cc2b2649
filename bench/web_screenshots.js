// The page in the three video modes as docs/web/ shows it: Chromium, headless, a 1024 x 800
// tab, a game 2.5 s after P. It serves SITE_DIR itself.
//   NODE_PATH=~/.cache/zarpel/npm/node_modules node bench/web_screenshots.js build-web docs/web
'use strict';

const {chromium} = require('playwright-core');
const {spawn} = require('child_process');
const path = require('path');

const [site, out] = process.argv.slice(2);

async function main() {
    const server = spawn('python3', ['-u', '-m', 'http.server', '0', '--bind', '127.0.0.1',
                                     '--directory', site], {stdio: ['ignore', 'pipe', 'pipe']});
    const port = await new Promise((resolve) => server.stdout.on('data', (d) => {
        const m = /port (\d+)/.exec(String(d));
        if (m) resolve(+m[1]);
    }));
    const browser = await chromium.launch({
        executablePath: process.env.ZARPEL_CHROMIUM || '/usr/bin/chromium',
        headless: true,
        args: process.getuid && process.getuid() === 0 ? ['--no-sandbox'] : [],
    });
    try {
        for (const [mode, name] of [['/V', 'vga'], ['/E', 'ega'], ['/C', 'cga']]) {
            const context = await browser.newContext({viewport: {width: 1024, height: 800}});
            const page = await context.newPage();
            await page.goto(`http://127.0.0.1:${port}/?mode=${encodeURIComponent(mode)}`);
            await page.waitForFunction(() => window.zarpel && window.zarpel.state().ready);
            await page.click('#play');
            await page.waitForTimeout(1500);
            await page.keyboard.press('p');
            await page.waitForTimeout(2500);
            await page.screenshot({path: path.join(out, `page_${name}.png`)});
            await page.evaluate(() => window.zarpel.quit());
            await context.close();
        }
    } finally {
        await browser.close();
        server.kill();
    }
}

main().catch((e) => {
    console.error(e);
    process.exit(1);
});
