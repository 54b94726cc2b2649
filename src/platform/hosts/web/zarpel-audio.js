// The speaker's audio node: plays the blocks that the program renders, each at the audio
// frame it was rendered for. A block that comes after its frames have passed loses those
// samples rather than pushing everything after it later.
'use strict';

class ZarpelSpeaker extends AudioWorkletProcessor {
    constructor() {
        super();
        this.blocks = [];
        this.lateSamples = 0;  // samples that came after their frame
        this.playedSamples = 0;
        this.record = null;    // what was played from the first block on, when asked for
        this.recorded = 0;
        this.port.onmessage = (e) => this.message(e.data);
    }

    message(m) {
        if (m.type === 'play') {
            const late = Math.min(m.samples.length, Math.max(0, currentFrame - m.first));
            this.lateSamples += late;
            if (late < m.samples.length) this.blocks.push(m);
        } else if (m.type === 'arm') {
            this.record = new Float32Array(Math.round(m.seconds * sampleRate));
            this.recorded = 0;
        } else if (m.type === 'report') {
            const samples = this.record ? this.record.slice(0, this.recorded) : new Float32Array(0);
            this.port.postMessage({type: 'report', samples, rate: sampleRate,
                                   lateSamples: this.lateSamples,
                                   playedSamples: this.playedSamples}, [samples.buffer]);
        }
    }

    process(inputs, outputs) {
        const out = outputs[0][0];
        const n = out.length;
        const f0 = currentFrame;
        out.fill(0);
        while (this.blocks.length && this.blocks[0].first + this.blocks[0].samples.length <= f0)
            this.blocks.shift();
        let covered = 0;
        for (const b of this.blocks) {
            if (b.first >= f0 + n) break;
            const s = Math.max(f0, b.first);
            const e = Math.min(f0 + n, b.first + b.samples.length);
            out.set(b.samples.subarray(s - b.first, e - b.first), s - f0);
            covered += e - s;
        }
        this.playedSamples += covered;
        if (this.record && this.playedSamples > 0 && this.recorded < this.record.length) {
            const k = Math.min(n, this.record.length - this.recorded);
            this.record.set(out.subarray(0, k), this.recorded);
            this.recorded += k;
        }
        return true;
    }
}

registerProcessor('zarpel-speaker', ZarpelSpeaker);
