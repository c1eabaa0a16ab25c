// How a shown tab's output reaches its emulator and the screen, in the real window with the real
// core: the emulator is handed one piece at a time, never half a surrogate pair, all of the
// output in order, and every code unit received is acknowledged once; while output streams after
// a costly frame nothing is drawn, and once it pauses the newest rows are, while output that is
// no flood (a command's echo) is drawn at once; the overlay scrollbar's thumb is placed once a
// frame, not once a line.
'use strict';

const { assert } = require('./harness');
const { inPage, waitForText, openLocalFromTree, activeTerminal, acknowledgedChars } = require('./terminal-helpers');

const frames = (n) => `for (let i = 0; i < ${n}; i++) await new Promise((r) => requestAnimationFrame(r));`;

module.exports = {
  tests: {
    'a shown tab hands its emulator one piece at a time, in order, no pair cut, and acknowledges exactly what it received': async (app) => {
      const id = await openLocalFromTree(app);
      await app.recordRequests();
      await inPage(
        app,
        `
        const { listen } = await import('/base/bridge.js');
        const term = terminalTabs.get(args[0]).term;
        const seen = window.__pieces = { received: 0, written: 0, writes: [], overlaps: 0, busy: 0 };
        listen('pty-output', (ev) => { if (ev.payload.id === args[0]) seen.received += ev.payload.data.length; });
        const write = term.write.bind(term);
        term.write = (data, parsed) => {
          if (seen.busy) seen.overlaps++;
          seen.busy++;
          seen.written += data.length;
          seen.writes.push(data);
          return write(data, () => { seen.busy--; if (parsed) parsed(); });
        };`,
        id,
      );
      // About 3.6 MB of numbered lines, each ending in a character outside the BMP.
      await app.command('write_to_server', {
        id,
        data: "seq 1 300000 | sed 's/$/ \u{1F600}/'; echo pieces-$((40+2))-end\n",
      });
      await waitForText(app, id, '\npieces-42-end', 'the end of the output', 170000);
      // The prompt after the end may still be on its way: everything received is written first.
      let pieces = null;
      await app.waitFor(
        async () => {
          pieces = await inPage(
            app,
            'const s = window.__pieces; return { received: s.received, written: s.written, busy: s.busy, queued: !terminalTabs.get(args[0])._pieces.empty };',
            id,
          );
          return pieces.busy === 0 && !pieces.queued && pieces.written === pieces.received;
        },
        { what: 'everything received written', seen: () => JSON.stringify(pieces) },
      );
      const seen = await inPage(
        app,
        `
        const seen = window.__pieces;
        delete terminalTabs.get(args[0]).term.write;
        const text = seen.writes.join('');
        const cutPairs = seen.writes.filter((w) => /[\\ud800-\\udbff]$/.test(w) || /^[\\udc00-\\udfff]/.test(w)).length;
        const numbers = text.split('\\r\\n').map((l) => /(?:^|\\r)(\\d+) \\u{1F600}$/u.exec(l)).filter(Boolean).map((m) => Number(m[1]));
        const gaps = numbers.filter((n, i) => i > 0 && n !== numbers[i - 1] + 1).length;
        return { received: seen.received, written: text.length, pieces: seen.writes.length, overlaps: seen.overlaps,
          longest: Math.max(...seen.writes.map((w) => w.length)), cutPairs, lines: numbers.length, gaps, last: numbers[numbers.length - 1] };`,
        id,
      );
      const acked = acknowledgedChars(app, id);
      let acknowledged = 0;
      await app.waitFor(async () => (acknowledged = await acked()) >= seen.received, {
        what: 'the acknowledgements of everything received',
        seen: () => `${acknowledged} of ${seen.received} acknowledged`,
      });
      const figures = JSON.stringify(seen);
      assert.equal(seen.overlaps, 0, `a piece handed over before the one before it was parsed: ${figures}`);
      assert.equal(seen.cutPairs, 0, `pieces that cut a surrogate pair: ${figures}`);
      assert.ok(seen.longest <= 1 << 20, `a piece above 1 MiB: ${figures}`);
      assert.equal(seen.lines, 300000, `the lines written: ${figures}`);
      assert.equal(seen.gaps, 0, `lines left out or out of order: ${figures}`);
      assert.equal(seen.written, seen.received, `written against received: ${figures}`);
      assert.equal(await acked(), seen.received, `acknowledged against received (${figures})`);
    },

    'while output streams after a costly frame nothing is drawn; once it pauses the newest rows are': async (app) => {
      const id = await activeTerminal(app);
      const held = await inPage(
        app,
        `
        const tab = terminalTabs.get(args[0]);
        tab.term.options.cursorBlink = false; // no frame of its own meanwhile
        ${frames(2)}
        await until(() => !tab._pacer.inFrame, 'the end of the frame being drawn'); // its cost is known
        // With output still coming and the next frame not due for an hour (the pause that lets
        // it go is as long as the last real frame took).
        tab._pacer.outputBusy();
        tab._pacer.nextAt = performance.now() + 3600e3;
        let renders = 0;
        const sub = tab.term.onRender(() => renders++);
        await new Promise((r) => tab.term.write('\\r\\npaced-' + (40 + 2) + '-row\\r\\n', r));
        ${frames(3)}
        // Counted as frames: a focus change draws the rows at once, apart from frames.
        const before = { renders };
        tab._pacer.outputIdle();
        window.__pacedRenders = () => renders;
        window.__pacedSub = sub;
        return before;`,
        id,
      );
      assert.deepEqual(held, { renders: 0 }, 'a frame drawn while the output streamed');
      await app.waitFor(
        () =>
          inPage(
            app,
            `return window.__pacedRenders() > 0 &&
              [...terminalTabs.get(args[0]).containerEl.querySelectorAll('.xterm-rows > div')].some((r) => r.textContent.includes('paced-42-row'));`,
            id,
          ),
        { what: 'a frame with the row once the output paused' },
      );
      await inPage(app, 'window.__pacedSub.dispose();');
    },

    "after a costly frame a command's echo, which is no flood, is drawn at once": async (app) => {
      const id = await activeTerminal(app);
      await inPage(
        app,
        `
        const tab = terminalTabs.get(args[0]);
        ${frames(2)}
        await until(() => !tab._pacer.inFrame, 'the end of the frame being drawn');
        tab._pacer.frameStarted();
        tab._pacer.drawn(3600e3); // a frame that took an hour: a flood's next one would wait four
        const { invoke } = await import('/base/bridge.js');
        await invoke('write_to_server', { id: args[0], data: 'echo echoed-$((40+2))-row\\n' });`,
        id,
      );
      await app.waitFor(
        () =>
          inPage(
            app,
            `return [...terminalTabs.get(args[0]).containerEl.querySelectorAll('.xterm-rows > div')].some((r) => r.textContent === 'echoed-42-row');`,
            id,
          ),
        { what: 'the echo drawn' },
      );
      await inPage(app, 'terminalTabs.get(args[0])._pacer.drawn(0);', id);
    },

    'the scrollbar thumb is placed once a frame, not once a line, and where the buffer says': async (app) => {
      const id = await activeTerminal(app);
      const r = await inPage(
        app,
        `
        const tab = terminalTabs.get(args[0]);
        const bar = tab.containerEl.querySelector('.xterm-custom-scrollbar');
        const thumb = bar.querySelector('.xterm-custom-scrollbar-thumb');
        const height = Object.getOwnPropertyDescriptor(Element.prototype, 'clientHeight').get;
        let reads = 0;
        Object.defineProperty(bar, 'clientHeight', { configurable: true, get() { reads++; return height.call(bar); } });
        let flood = '';
        for (let i = 0; i < 5000; i++) flood += 'thumb line ' + i + '\\r\\n';
        await new Promise((r) => tab.term.write(flood, r));
        ${frames(3)}
        delete bar.clientHeight;
        const b = tab.term.buffer.active;
        const track = bar.clientHeight;
        const thumbH = Math.max(20, track * (tab.term.rows / b.length));
        const range = b.length - tab.term.rows;
        return { reads, height: parseFloat(thumb.style.height), top: parseFloat(thumb.style.top),
          wantHeight: thumbH, wantTop: (b.viewportY / range) * (track - thumbH) };`,
        id,
      );
      assert.ok(r.reads <= 4, `the bar measured ${r.reads} times for 5000 lines`);
      assert.ok(Math.abs(r.height - r.wantHeight) < 0.5 && Math.abs(r.top - r.wantTop) < 0.5, JSON.stringify(r));
    },
  },
};
