// The page around the program: the switches chosen on the page, the canvas, the keys while
// the canvas has focus, the speaker's audio node, the player's own maze file, and the
// program's text when it ends. Loaded before the program's script, which finds the page
// as Module.zarpelPage.
'use strict';

(function () {
    const $ = (id) => document.getElementById(id);
    const canvas = $('screen');
    const stage = $('stage');
    const notice = $('notice');
    const consoleBox = $('console');
    const intro = $('intro');
    const playButton = $('play');
    const params = new URLSearchParams(location.search);

    const RATE = 48000;
    const LEVEL = 25;  // per cent of full scale, about -12 dBFS

    let running = false;
    let ready = false;
    let consoleText = '';
    let lastStatus = null;
    let defaultMaze = null;
    let playerMaze = null;
    const events = [];
    let wake = null;

    // ---- the picture ----
    const source = document.createElement('canvas');  // the framebuffer, one pixel each
    const sourceCtx = source.getContext('2d');
    const sharp = document.createElement('canvas');   // blown up by whole numbers
    const sharpCtx = sharp.getContext('2d');
    const screenCtx = canvas.getContext('2d', {alpha: false});
    let picture = null;  // the last frame: size, indices, palette, its RGBA image

    function layout() {
        const dpr = window.devicePixelRatio || 1;
        const r = stage.getBoundingClientRect();
        // Whole device pixels, 4:3, as large as the stage allows.
        const cw = Math.min(r.width, r.height * 4 / 3);
        const pw = Math.max(4, Math.floor(cw * dpr / 4) * 4);
        const ph = pw * 3 / 4;
        if (canvas.width !== pw || canvas.height !== ph) {
            canvas.width = pw;
            canvas.height = ph;
        }
        canvas.style.width = pw / dpr + 'px';
        canvas.style.height = ph / dpr + 'px';
        // On whole pixels of the page, so that no pixel of the picture straddles two.
        canvas.style.left = Math.round(r.left + (r.width - pw / dpr) / 2) - r.left + 'px';
        canvas.style.top = Math.round(r.top + (r.height - ph / dpr) / 2) - r.top + 'px';
        paint();
    }

    // A whole-number blow-up keeps the pixels sharp; the smooth final scale to the canvas
    // then only blends the edges between them.
    function paint() {
        if (!picture) {
            screenCtx.fillStyle = '#000';
            screenCtx.fillRect(0, 0, canvas.width, canvas.height);
            return;
        }
        const [px, py] = blowUp();
        if (sharp.width !== picture.w * px || sharp.height !== picture.h * py) {
            sharp.width = picture.w * px;
            sharp.height = picture.h * py;
        }
        sharpCtx.imageSmoothingEnabled = false;
        sharpCtx.drawImage(source, 0, 0, sharp.width, sharp.height);
        const exact = sharp.width === canvas.width && sharp.height === canvas.height;
        screenCtx.imageSmoothingEnabled = !exact;
        screenCtx.imageSmoothingQuality = 'high';
        screenCtx.drawImage(sharp, 0, 0, canvas.width, canvas.height);
    }

    // The whole numbers the picture is blown up by, across and down, for the canvas's size.
    function blowUp() {
        return [Math.max(1, Math.floor(canvas.width / picture.w)),
                Math.max(1, Math.floor(canvas.height / picture.h))];
    }

    // The canvas pixels from the smooth scale of n sharp pixels to m that sample the sharp
    // pixels a up to b: [first, end).
    function reach(a, b, n, m) {
        const REACH = 4;  // sharp pixels a filter reaches on each side, with room to spare
        return [Math.max(0, Math.floor(((a - REACH + 0.5) * m) / n - 0.5)),
                Math.min(m, Math.ceil(((b - 1 + REACH + 0.5) * m) / n - 0.5) + 1)];
    }

    // ctx.drawImage(image, 0, 0, width, height), only inside x, y, w, h: the same scale as
    // the whole picture's, so the same pixels, and only those are worked out.
    function drawClipped(ctx, image, width, height, x, y, w, h) {
        ctx.save();
        ctx.beginPath();
        ctx.rect(x, y, w, h);
        ctx.clip();
        ctx.drawImage(image, 0, 0, width, height);
        ctx.restore();
    }

    // Only the framebuffer's pixels x0..x1, y0..y1 (ends excluded) again, as paint() draws
    // them; false when paint() must: the sizes have changed since, or the canvas is smaller
    // than the picture, whose scale down a filter of any width may do.
    function paintPart(x0, y0, x1, y1) {
        const [px, py] = blowUp();
        if (sharp.width !== picture.w * px || sharp.height !== picture.h * py ||
            sharp.width > canvas.width || sharp.height > canvas.height)
            return false;
        sharpCtx.imageSmoothingEnabled = false;
        drawClipped(sharpCtx, source, sharp.width, sharp.height, x0 * px, y0 * py,
                    (x1 - x0) * px, (y1 - y0) * py);
        const exact = sharp.width === canvas.width && sharp.height === canvas.height;
        screenCtx.imageSmoothingEnabled = !exact;
        screenCtx.imageSmoothingQuality = 'high';
        const [cx0, cx1] =
            exact ? [x0 * px, x1 * px] : reach(x0 * px, x1 * px, sharp.width, canvas.width);
        const [cy0, cy1] =
            exact ? [y0 * py, y1 * py] : reach(y0 * py, y1 * py, sharp.height, canvas.height);
        drawClipped(screenCtx, sharp, canvas.width, canvas.height, cx0, cy0, cx1 - cx0, cy1 - cy0);
        return true;
    }

    // The rows that changed, in bands of rows next to each other, each band as wide as its
    // changes: [x0, y0, x1, y1] in framebuffer pixels, ends excluded.
    function changedBands(old, now, w, h) {
        const bands = [];
        let band = null;
        for (let y = 0; y < h; ++y) {
            const row = y * w;
            let x0 = 0;
            while (x0 < w && old[row + x0] === now[row + x0]) ++x0;
            if (x0 === w) {
                band = null;
                continue;
            }
            let x1 = w;
            while (old[row + x1 - 1] === now[row + x1 - 1]) --x1;
            if (band) {
                band[0] = Math.min(band[0], x0);
                band[2] = Math.max(band[2], x1);
                band[3] = y + 1;
            } else {
                band = [x0, y, x1, y + 1];
                bands.push(band);
            }
        }
        return bands;
    }

    // For measurements (?record): the pictures with their times, and the times of the keys.
    const frameLog = [];
    const keyLog = [];

    function show(indices, w, h, palette) {
        let whole = false;
        if (!picture || picture.w !== w || picture.h !== h) {
            picture = {w, h, indices: new Uint8Array(w * h), palette: new Uint32Array(256),
                       image: new ImageData(w, h)};
            source.width = w;
            source.height = h;
            whole = true;
        }
        const rgb = new Uint32Array(256);  // past the palette's end: black
        rgb.set(palette.subarray(0, 256));
        for (let i = 0; i < 256 && !whole; ++i) whole = rgb[i] !== picture.palette[i];
        picture.palette = rgb;
        const abgr = new Uint32Array(256);
        for (let i = 0; i < 256; ++i) {
            const c = rgb[i];
            abgr[i] = 0xff000000 | ((c & 0xff) << 16) | (c & 0xff00) | ((c >> 16) & 0xff);
        }
        const out = new Uint32Array(picture.image.data.buffer);
        // A game tick changes a few cells: only those are converted and drawn again, which
        // spares the browser two scales of the whole picture.
        const bands = whole ? null : changedBands(picture.indices, indices, w, h);
        picture.indices.set(indices);
        if (whole || bands.length > 8) {
            for (let i = 0; i < w * h; ++i) out[i] = abgr[indices[i]];
            sourceCtx.putImageData(picture.image, 0, 0);
            paint();
        } else {
            for (const [x0, y0, x1, y1] of bands) {
                for (let y = y0; y < y1; ++y)
                    for (let i = y * w + x0; i < y * w + x1; ++i) out[i] = abgr[indices[i]];
                sourceCtx.putImageData(picture.image, 0, 0, x0, y0, x1 - x0, y1 - y0);
            }
            let drawn = true;
            for (const [x0, y0, x1, y1] of bands) drawn = drawn && paintPart(x0, y0, x1, y1);
            if (!drawn) paint();
        }
        if (params.has('record')) {
            frameLog.push({t: performance.now(), w, h, indices: picture.indices.slice()});
            if (frameLog.length > 400) frameLog.shift();
        }
    }

    // ---- sound ----
    let audioCtx = null;
    let speakerNode = null;
    let audioPromise = null;
    const reports = [];

    function setUpAudio() {
        if (audioPromise) return audioPromise;
        try {
            audioCtx = new AudioContext({sampleRate: RATE, latencyHint: 'interactive'});
        } catch (e) {
            return (audioPromise = Promise.resolve());
        }
        if (!audioCtx.audioWorklet) {
            // Audio worklets need a secure context (https, or this machine's own address).
            note('No sound here: the page must come from https or from this computer.');
            return (audioPromise = Promise.resolve());
        }
        // The node instantiates the synthesis itself, compiled here.
        const synthesis = fetch('zarpel-speaker.wasm').then((r) => r.arrayBuffer())
                              .then((bytes) => WebAssembly.compile(bytes));
        audioPromise = Promise.all([synthesis, audioCtx.audioWorklet.addModule('zarpel-audio.js')])
                           .then(([module]) => {
            speakerNode = new AudioWorkletNode(audioCtx, 'zarpel-speaker',
                                               {numberOfInputs: 0, outputChannelCount: [1],
                                                processorOptions: {module}});
            speakerNode.connect(audioCtx.destination);
            speakerNode.port.onmessage = (e) => {
                if (e.data.type === 'report' && reports.length) reports.shift()(e.data);
            };
            if (params.has('record')) speakerNode.port.postMessage({type: 'arm', seconds: 20});
        }, () => note('The sound could not be started.'));
        return audioPromise;
    }

    // Browsers let sound start only from a key press or a click.
    function resumeAudio() {
        if (audioCtx && audioCtx.state !== 'running') audioCtx.resume();
    }
    window.addEventListener('pointerdown', resumeAudio, true);
    window.addEventListener('keydown', resumeAudio, true);

    function audioClock() {
        if (!speakerNode || audioCtx.state !== 'running') return null;
        const rate = audioCtx.sampleRate;
        const t = audioCtx.currentTime;
        const stamp = audioCtx.getOutputTimestamp ? audioCtx.getOutputTimestamp() : null;
        let heardMs;
        if (stamp && stamp.performanceTime > 0) {
            heardMs = stamp.performanceTime + (t - stamp.contextTime) * 1000;
        } else {
            heardMs = performance.now() + ((audioCtx.baseLatency || 0) + (audioCtx.outputLatency || 0)) * 1000;
        }
        return {rate, frameNow: Math.round(t * rate), heardMs};
    }

    // The program's speaker changes go to the audio node at once; it runs the synthesis.
    function startSpeaker(level, small, latencyUs) {
        if (speakerNode) speakerNode.port.postMessage({type: 'start', level, small, latencyUs});
    }
    function speaker(hz, atUs, frame, heardUs) {
        if (speakerNode) speakerNode.port.postMessage({type: 'change', hz, atUs, frame, heardUs});
    }
    function stopSpeaker() {
        if (speakerNode) speakerNode.port.postMessage({type: 'stop'});
    }

    // ---- keys: only while the canvas has focus ----
    function push(e) {
        events.push(e);
        if (wake) {
            const w = wake;
            wake = null;
            w();
        }
    }

    canvas.addEventListener('keydown', (e) => {
        if (e.key === 'F11') {
            e.preventDefault();
            toggleFullscreen();
            return;
        }
        if (!running) {
            if (e.key === 'Enter' || e.key === ' ') {
                e.preventDefault();
                start();
            }
            return;
        }
        // The browser keeps its own shortcuts (Ctrl+R, F5, F12, ...); the rest is the game's.
        if (e.metaKey || e.key === 'F5' || e.key === 'F12' || (e.ctrlKey && e.key.length !== 1))
            return;
        e.preventDefault();
        if (params.has('record')) keyLog.push({t: e.timeStamp, key: e.key});
        push({type: 0, key: e.key, code: e.code, shift: e.shiftKey, ctrl: e.ctrlKey,
              alt: e.altKey, repeat: e.repeat});
    });
    canvas.addEventListener('keyup', (e) => {
        if (running) push({type: 1, key: e.key, code: e.code});
    });
    canvas.addEventListener('blur', () => {
        if (running) push({type: 2, key: '', code: ''});
    });
    canvas.addEventListener('pointerdown', () => canvas.focus());

    // ---- the page as the program sees it ----
    const page = {
        takeEvent: () => events.shift(),
        sleep: (ms) => new Promise((resolve) => {
            const timer = setTimeout(() => {
                wake = null;
                resolve();
            }, ms);
            wake = () => {
                clearTimeout(timer);
                resolve();
            };
        }),
        show,
        print: (text) => {
            consoleText += text;
        },
        audioClock,
        startSpeaker,
        speaker,
        stopSpeaker,
    };

    // ---- the program's runs ----
    function note(text) {
        $('status').textContent = text;
    }

    function switches() {
        return [$('mode').value, $('speed').value, $('music').checked ? '' : '/M']
            .filter((s) => s).join(' ');
    }

    function writeMaze() {
        const FS = Module.FS;
        try {
            FS.mkdir('/zarpel');
        } catch (e) {
            // there already
        }
        try {
            FS.unlink('/zarpel/WORMSCRN.DAT');
        } catch (e) {
            // not there yet
        }
        const bytes = playerMaze ? playerMaze.bytes : defaultMaze;
        if (bytes) FS.writeFile('/zarpel/WORMSCRN.DAT', bytes);
    }

    async function start() {
        if (running || !ready) return;
        resumeAudio();
        running = true;
        // The title tune starts at once: the sound must be running before the program, but
        // a page without sound does not wait for it for long.
        await Promise.race([setUpAudio().then(() => audioCtx && audioCtx.resume()),
                            new Promise((r) => setTimeout(r, 1000))]).catch(() => {});
        consoleText = '';
        lastStatus = null;
        notice.hidden = true;
        intro.hidden = true;
        playButton.disabled = true;
        canvas.focus();
        writeMaze();
        let status;
        try {
            status = await Module.ccall('zarpel_web_run', 'number',
                                        ['string', 'number', 'number', 'number'],
                                        [switches(), LEVEL, 0, keepBox.checked ? 1 : 0],
                                        {async: true});
        } catch (e) {
            consoleText += '\nzarpel: ' + e + '\n';
            status = 3;
        }
        running = false;
        lastStatus = status;
        events.length = 0;
        consoleBox.textContent = consoleText;
        notice.hidden = false;
        playButton.disabled = false;
        $('again').focus();
    }

    function quit() {
        // Straight to the export: ccall would take over the promise of the run in progress.
        if (running) Module._zarpel_web_quit();
    }

    function toggleFullscreen() {
        if (document.fullscreenElement) document.exitFullscreen();
        else stage.requestFullscreen().then(() => canvas.focus(), () => {});
    }

    function takeMaze(file) {
        if (!file) return;
        file.arrayBuffer().then((buf) => {
            playerMaze = {name: file.name, bytes: new Uint8Array(buf)};
            $('mazename').textContent = file.name;
        });
    }

    playButton.addEventListener('click', start);
    intro.addEventListener('click', start);
    $('again').addEventListener('click', start);
    $('full').addEventListener('click', toggleFullscreen);
    $('maze').addEventListener('change', (e) => takeMaze(e.target.files[0]));
    $('builtin').addEventListener('click', () => {
        playerMaze = null;
        $('maze').value = '';
        $('mazename').textContent = 'the built-in mazes';
    });
    stage.addEventListener('dragover', (e) => {
        e.preventDefault();
        stage.classList.add('dropping');
    });
    stage.addEventListener('dragleave', () => stage.classList.remove('dropping'));
    stage.addEventListener('drop', (e) => {
        e.preventDefault();
        stage.classList.remove('dropping');
        takeMaze(e.dataTransfer.files[0]);
    });
    window.addEventListener('resize', layout);
    document.addEventListener('fullscreenchange', layout);
    window.addEventListener('pagehide', quit);

    // Keeping the scores is the player's choice, remembered beside the table itself; the
    // table stays when the box is cleared, and is read again when it is ticked again.
    const keepBox = $('keep');
    const KEEP_CHOICE = 'zarpel.keep';
    try {
        keepBox.checked = localStorage.getItem(KEEP_CHOICE) === 'yes';
    } catch (e) {
        keepBox.disabled = true;  // storage turned off for this page
    }
    keepBox.addEventListener('change', () => {
        try {
            if (keepBox.checked) localStorage.setItem(KEEP_CHOICE, 'yes');
            else localStorage.removeItem(KEEP_CHOICE);
        } catch (e) {
            note('This browser keeps nothing for this page.');
        }
    });

    for (const [name, id] of [['mode', 'mode'], ['speed', 'speed']]) {
        const v = params.get(name);
        if (v !== null) $(id).value = v;
    }
    if (params.get('music') === '0') $('music').checked = false;

    // For tests and measurements: the last picture, what the audio node played, the state.
    window.zarpel = {
        picture: () => picture && {width: picture.w, height: picture.h,
                                   rgb: Array.from(picture.indices, (i) => picture.palette[i])},
        audioReport: () => new Promise((resolve) => {
            if (!speakerNode) return resolve(null);
            reports.push((r) => resolve({rate: r.rate, lateSamples: r.lateSamples,
                                         playedSamples: r.playedSamples, latencyUs: r.latencyUs,
                                         samples: Array.from(r.samples)}));
            speakerNode.port.postMessage({type: 'report'});
        }),
        keys: () => keyLog.slice(),
        // How far the canvas is from a whole paint of the same picture (which it is left
        // with): the pixels that differ, and by how much at most in one channel.
        paintedAsWhole: () => {
            const before = screenCtx.getImageData(0, 0, canvas.width, canvas.height).data;
            paint();
            const after = screenCtx.getImageData(0, 0, canvas.width, canvas.height).data;
            let pixels = 0;
            let most = 0;
            for (let i = 0; i < before.length; i += 4) {
                let d = 0;
                for (let c = 0; c < 3; ++c) d = Math.max(d, Math.abs(before[i + c] - after[i + c]));
                if (d > 0) ++pixels;
                most = Math.max(most, d);
            }
            return {pixels, most};
        },
        // The pictures shown since page time t: {t, w, h, indices}, for code run in the page.
        framesSince: (t) => frameLog.filter((f) => f.t >= t),
        state: () => ({ready, running, status: lastStatus, console: consoleText,
                       audio: audioCtx ? audioCtx.state : 'none', keep: keepBox.checked,
                       offline: offlineReady}),
        quit,
    };

    window.Module = {
        zarpelPage: page,
        print: (text) => page.print(text + '\n'),
        printErr: (text) => page.print(text + '\n'),
        locateFile: (path) => path,
        onRuntimeInitialized: () => {
            fetch('WORMSCRN.DAT').then((r) => (r.ok ? r.arrayBuffer() : null), () => null)
                .then((buf) => {
                    defaultMaze = buf ? new Uint8Array(buf) : null;
                    ready = true;
                    playButton.disabled = false;
                    note('');
                    keepForOffline();
                });
        },
        onAbort: (what) => {
            running = false;
            consoleBox.textContent = consoleText + '\nzarpel: the program stopped: ' + what + '\n';
            notice.hidden = false;
        },
    };

    // Once loaded, the page plays without the network: the service worker keeps its files.
    // Its first copy of the files competes with a tune for a busy machine's processor (a
    // note came out 15 ms long in the browser test), so it starts once the program is
    // ready, while the player is still choosing.
    let offlineReady = false;
    function keepForOffline() {
        if (!('serviceWorker' in navigator)) return;
        navigator.serviceWorker.register('zarpel-offline.js').then(
            () => navigator.serviceWorker.ready.then(() => {
                offlineReady = true;
            }),
            () => {});  // a page not from https or this computer: it needs the network
    }

    setUpAudio();
    layout();
    canvas.focus();
})();
