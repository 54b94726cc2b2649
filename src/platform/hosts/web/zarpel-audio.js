// The speaker's audio node: runs the shared speaker synthesis (zarpel-speaker.wasm) on the
// audio clock. The program posts each change with its stamp and where the audio clock stood
// on the program's; a page that is held up leaves the current tone sounding.
'use strict';

class ZarpelSpeaker extends AudioWorkletProcessor {
    constructor(options) {
        super();
        // The module asks only for a clock and an exit that the synthesis never reaches.
        const instance = new WebAssembly.Instance(options.processorOptions.module, {
            wasi_snapshot_preview1: {clock_time_get: () => 52, proc_exit: () => {}},
        });
        this.synth = instance.exports;
        this.synth._initialize();
        this.started = false;
        this.latencyUs = 0;  // from a change's stamp to its being heard
        this.frame = 0;      // this audio frame ...
        this.heardUs = 0;    // ... is heard at this time of the program's clock
        this.playedSamples = 0;
        this.record = null;  // what was played from the synthesis's start on, when asked for
        this.recorded = 0;
        this.port.onmessage = (e) => this.message(e.data);
    }

    message(m) {
        if (m.type === 'change') {
            this.frame = m.frame;
            this.heardUs = m.heardUs;
            this.synth.zs_change(m.hz, m.atUs);
        } else if (m.type === 'start') {
            this.synth.zs_start(sampleRate, m.level, m.small ? 1 : 0, m.latencyUs);
            this.started = true;
            this.latencyUs = m.latencyUs;
        } else if (m.type === 'stop') {
            this.synth.zs_stop();
        } else if (m.type === 'arm') {
            this.record = new Float32Array(Math.round(m.seconds * sampleRate));
            this.recorded = 0;
        } else if (m.type === 'report') {
            const samples = this.record ? this.record.slice(0, this.recorded) : new Float32Array(0);
            this.port.postMessage({type: 'report', samples, rate: sampleRate,
                                   lateSamples: this.synth.zs_late_samples(),
                                   playedSamples: this.playedSamples,
                                   latencyUs: this.latencyUs}, [samples.buffer]);
        }
    }

    process(inputs, outputs) {
        const out = outputs[0][0];
        const n = out.length;
        if (!this.started) {
            out.fill(0);
            return true;
        }
        const nowUs = this.heardUs + (currentFrame - this.frame) * 1e6 / sampleRate;
        const got = this.synth.zs_render(n, nowUs);
        const at = this.synth.zs_block();
        out.set(new Float32Array(this.synth.memory.buffer, at, got));
        if (got < n) out.fill(0, got);
        this.playedSamples += got;
        if (this.record && this.recorded < this.record.length) {
            const k = Math.min(n, this.record.length - this.recorded);
            this.record.set(out.subarray(0, k), this.recorded);
            this.recorded += k;
        }
        return true;
    }
}

registerProcessor('zarpel-speaker', ZarpelSpeaker);
