// Terminal output is never lost, in the real window with the real core: a shown tab parses every
// escape sequence of a large `cat` and answers the query that follows it; a hidden tab under a
// flood leaves its output in the core, without holding its program up or growing the memory, and
// shows the newest of it once shown, also when it was hidden and shown again before the first
// show was answered; two shown tabs flooding at once both run to their end;
// Ctrl-C stops a flood; Ctrl+Shift+C and Ctrl+Shift+V copy and paste while Ctrl+C interrupts; a
// hidden tab dragged (with the real pointer) into another pane shows its newest rows.
'use strict';

const fs = require('node:fs');
const path = require('node:path');
const { Key } = require('selenium-webdriver');
const { assert } = require('./harness');
const { handDrag } = require('./desktop-drag');
const {
  activeTerminal,
  inPage,
  waitForText,
  typeInto,
  openLocalFromTree,
  showCountingWrites,
  writtenSinceShown,
  textWrittenSinceShown,
  settledRssMb,
} = require('./terminal-helpers');

const LINES = 400000;
const TITLE_EVERY = 1000;

// Every line carries a colour (SGR 30-37) and its number; every TITLE_EVERY-th sets the title.
function writeEscapeFile(file) {
  const out = [];
  for (let i = 1; i <= LINES; i++) {
    if (i % TITLE_EVERY === 0) out.push(`\x1b]0;flood-title-${i}\x07`);
    out.push(`\x1b[3${i % 8}mline ${i} in colour\x1b[0m\n`);
  }
  fs.writeFileSync(file, out.join(''));
}

// The rows the tab's emulator has drawn (what the user sees), from its DOM renderer.
const shownRows = (app, id) =>
  inPage(
    app,
    `
  return [...terminalTabs.get(args[0]).containerEl.querySelectorAll('.xterm-rows > div')]
    .map((row) => row.textContent.trimEnd());`,
    id,
  );

const closeTerminalTabs = (app) =>
  inPage(
    app,
    `
  const { closeTab } = await import('/workspace/tabs.js');
  for (const id of [...terminalTabs.keys()]) closeTab(id);`,
  );

const pressWith = (app, modifiers, key) => {
  let actions = app.driver.actions();
  for (const m of modifiers) actions = actions.keyDown(m);
  actions = actions.sendKeys(key);
  for (const m of [...modifiers].reverse()) actions = actions.keyUp(m);
  return actions.perform();
};

module.exports = {
  tests: {
    'a shown tab parses every sequence of a large cat and answers the query after it': async (app) => {
      const file = path.join(app.home, 'escapes.txt');
      writeEscapeFile(file);
      // The program asks for the cursor position and prints the marker only once answered.
      fs.writeFileSync(
        path.join(app.home, 'ask.sh'),
        [
          `cat '${file}'`,
          "stty -icanon -echo; printf '\\033[6n'; IFS= read -r -d R answer; stty sane",
          'case "$answer" in *\\;*) echo "cpr-answered-$((40+2))";; *) echo "cpr-garbled";; esac',
        ].join('\n'),
      );
      const id = await openLocalFromTree(app);
      await inPage(
        app,
        `
        const term = terminalTabs.get(args[0]).term;
        const seen = window.__seen = { colours: 0, titles: 0 };
        term.parser.registerCsiHandler({ final: 'm' }, (params) => {
          if (params.length === 1 && params[0] >= 30 && params[0] <= 37) seen.colours++;
          return false;
        });
        term.parser.registerOscHandler(0, (data) => {
          if (data.startsWith('flood-title-')) seen.titles++;
          return false;
        });`,
        id,
      );
      await typeInto(app, `bash '${path.join(app.home, 'ask.sh')}'\n`);
      const text = await waitForText(app, id, 'cpr-answered-42', 'the marker after the answered query', 170000);
      assert.ok(text.includes(`line ${LINES} in colour`), 'the last line of the file');
      const seen = await inPage(app, 'return window.__seen;');
      assert.deepEqual(seen, { colours: LINES, titles: LINES / TITLE_EVERY });
    },

    'a hidden tab under a flood: its program runs on, nothing reaches the page, memory stays level, showing it writes the newest text':
      async (app) => {
        const first = await activeTerminal(app);
        const second = await openLocalFromTree(app);
        assert.equal(await inPage(app, 'return terminalTabs.get(args[0]).containerEl.classList.contains("active");', first), false);
        await inPage(
          app,
          `
        const { listen } = await import('/base/bridge.js');
        window.__hiddenChars = 0;
        listen('pty-output', (ev) => { if (ev.payload.id === args[0]) window.__hiddenChars += ev.payload.data.length; });`,
          first,
        );
        // The first flood brings both processes to their working size; a second one of the same
        // size must not add to it: 100 M characters kept would take 100 MB or more per flood. The
        // program ends without anybody reading its output on the page.
        const flood = async (n) => {
          const done = path.join(app.home, `hidden-flood-${n}`);
          await inPage(
            app,
            `
          const { invoke } = await import('/base/bridge.js');
          await invoke('write_to_server', { id: args[0],
            data: "clear; yes hidden-flood-line-0123456789 | head -c 100000000; echo hidden-$((40+" + args[1] + "))-end; touch " + args[2] + "\\n" });`,
            first,
            n,
            done,
          );
          await app.waitFor(() => fs.existsSync(done), { timeout: 170000, interval: 250, what: `hidden flood ${n} to end` });
        };
        const memory = async () => [await settledRssMb(app, 'WebKitWebProces'), await settledRssMb(app, 'skelvane')];
        const start = await memory();
        await flood(1);
        const before = await memory();
        await flood(2);
        const after = await memory();
        const figures = `web process ${start[0]} -> ${before[0]} -> ${after[0]} MB, core ${start[1]} -> ${before[1]} -> ${after[1]} MB`;
        assert.ok(after[0] - before[0] < 48 && after[1] - before[1] < 48, figures);
        assert.equal(await inPage(app, 'return window.__hiddenChars;'), 0, 'the hidden output crossed into the page');
        // The other tab kept working meanwhile; once shown, the hidden one is given the newest
        // text the core kept, in one piece, and shows its last rows.
        await inPage(app, 'terminalTabs.get(args[0]).term.focus();', second);
        await typeInto(app, 'echo still-$((5+5))\n');
        await waitForText(app, second, 'still-10', 'the shown tab during the hidden flood');
        await showCountingWrites(app, first);
        await waitForText(app, first, 'hidden-42-end', 'the held output written once shown');
        await app.waitFor(async () => (await shownRows(app, first)).some((row) => row.includes('hidden-42-end')), {
          what: 'the end of the flood on screen',
        });
        const written = await writtenSinceShown(app);
        assert.ok(written > 200000 && written <= 262144, `${written} characters written on showing the tab`);
      },

    'a tab hidden while its flood is on its way shows one held text: the newest, at most 262,144 code units, without a gap': async (
      app,
    ) => {
      await closeTerminalTabs(app);
      const flooded = await openLocalFromTree(app);
      const other = await openLocalFromTree(app);
      await inPage(app, 'const { activateTab } = await import("/workspace/tabs.js"); activateTab(args[0]);', flooded);
      const done = path.join(app.home, 'flood-on-its-way-done');
      await inPage(
        app,
        `
          const { invoke } = await import('/base/bridge.js');
          await invoke('write_to_server', { id: args[0],
            data: 'clear; seq 1 3000000; echo on-its-way-$((40+2))-end; touch ' + args[1] + '\\n' });`,
        flooded,
        done,
      );
      await app.waitFor(() => inPage(app, 'const b = terminalTabs.get(args[0]).term.buffer.active; return b.length > 500;', flooded), {
        what: 'the flood on screen',
      });
      // The core hears of the hide only once more than a held text's worth of output has
      // reached the page after it, as happens when output is on its way then: what was sent
      // meanwhile is held by the page, what is read afterwards by the core.
      await inPage(
        app,
        `
          const { activateTab } = await import('/workspace/tabs.js');
          const { listen } = await import('/base/bridge.js');
          window.__afterHide = 0;
          listen('pty-output', (ev) => { if (ev.payload.id === args[1]) window.__afterHide += ev.payload.data.length; });
          const channel = window.webkit.messageHandlers.skelvane;
          const post = channel.postMessage;
          channel.postMessage = function (text) {
            if (!String(text).startsWith('"hide_server"')) return post.call(this, text);
            channel.postMessage = post;
            return new Promise((resolve) => {
              const wait = setInterval(() => {
                if (window.__afterHide <= 300000) return;
                clearInterval(wait);
                resolve(post.call(this, text));
              }, 10);
            });
          };
          activateTab(args[0]);`,
        other,
        flooded,
      );
      await app.waitFor(() => fs.existsSync(done), { timeout: 170000, interval: 250, what: 'the hidden flood to end' });
      assert.ok((await inPage(app, 'return window.__afterHide;')) > 300000, 'output on its way reached the hidden tab');
      await showCountingWrites(app, flooded);
      await waitForText(app, flooded, 'on-its-way-42-end', 'the end of the flood once shown');
      // Every whole line of the held text follows the one before it.
      const numbers = (await textWrittenSinceShown(app))
        .split('\r\n')
        .slice(1)
        .filter((line) => /^\d+$/.test(line))
        .map(Number);
      const gaps = numbers.filter((n, i) => i > 0 && n !== numbers[i - 1] + 1).length;
      assert.ok(numbers.length > 20000, `${numbers.length} lines of the flood written`);
      assert.equal(gaps, 0, 'lines of the flood left out inside the held text');
      assert.equal(numbers[numbers.length - 1], 3000000, 'the last line of the flood');
      const written = await writtenSinceShown(app);
      assert.ok(written <= 262144, `${written} code units written on showing the tab`);
    },

    'shown, hidden and shown again before the first show is answered: one held text, the newest, without a gap': async (app) => {
      await closeTerminalTabs(app);
      const shown = await openLocalFromTree(app);
      const other = await openLocalFromTree(app);
      // The first show's answer is held back until the second show is asked for, then let go
      // just before it; the second show's answer reaches the page before the text the core
      // kept, since the page's events are held until it has.
      await inPage(
        app,
        `
        const { listen } = await import('/base/bridge.js');
        const watch = (window.__shows = { received: 0, held: null, answered: 0 });
        listen('pty-output', (ev) => { if (ev.payload.id === args[0]) watch.received += ev.payload.data.length; });
        const channel = window.webkit.messageHandlers.skelvane;
        const post = channel.postMessage;
        let shows = 0;
        channel.postMessage = function (text) {
          const t = String(text);
          if (t !== '"hide_server"\\n' + JSON.stringify({ id: args[0], hidden: false })) return post.call(this, text);
          shows += 1;
          if (shows === 1) return new Promise((resolve) => post.call(this, text).then((reply) => { watch.held = () => resolve(reply); }));
          if (watch.held) watch.held();
          watch.held = null;
          return post.call(this, text).then((reply) => { watch.answered += 1; return reply; });
        };`,
        shown,
      );
      const files = [1, 2].map((n) => path.join(app.home, `shown-again-${n}`));
      await inPage(
        app,
        `
        const { invoke } = await import('/base/bridge.js');
        await invoke('write_to_server', { id: args[0], data: 'clear; seq 1 200000; touch ' + args[1] +
          '; read x; seq 300001 500000; echo shown-again-$((40+2))-end; touch ' + args[2] + '\\n' });`,
        shown,
        ...files,
      );
      await app.waitFor(() => fs.existsSync(files[0]), { interval: 250, what: 'the first flood to end, hidden' });
      const activate = (id) => inPage(app, "const { activateTab } = await import('/workspace/tabs.js'); activateTab(args[0]);", id);
      // Shown: the text the core kept arrives, its answer is held back. The tab takes the focus
      // on the frame after it is shown, once past the point where held text may be written.
      await activate(shown);
      await app.waitFor(() => inPage(app, 'const w = window.__shows; return w.held !== null && w.received >= 262144 && w.received;'), {
        what: 'the first held text, its answer held back',
      });
      await app.waitFor(() => inPage(app, 'return terminalTabs.get(args[0]).containerEl.contains(document.activeElement);', shown), {
        what: 'the shown tab focused',
      });
      // Hidden again (the core keeps what comes next), then the second flood.
      await activate(other);
      await app.invoke('write_to_server', { id: shown, data: '\n' });
      await app.waitFor(() => fs.existsSync(files[1]), { interval: 250, what: 'the second flood to end, hidden' });
      await app.invoke('shell:test|hold_events', { held: true });
      try {
        await showCountingWrites(app, shown);
        await app.waitFor(() => inPage(app, 'return window.__shows.answered === 1;'), { what: "the second show's answer" });
      } finally {
        await app.invoke('shell:test|hold_events', { held: false });
      }
      await waitForText(app, shown, 'shown-again-42-end', 'the end of the second flood once shown');
      const numbers = (await textWrittenSinceShown(app))
        .split('\r\n')
        .slice(1)
        .filter((line) => /^\d+$/.test(line))
        .map(Number);
      const gaps = numbers.filter((n, i) => i > 0 && n !== numbers[i - 1] + 1).length;
      const written = await writtenSinceShown(app);
      assert.deepEqual(
        { gaps, first: numbers[0] > 300001, last: numbers[numbers.length - 1], within: written <= 262144 },
        { gaps: 0, first: true, last: 500000, within: true },
        `${written} code units written on showing the tab, lines ${numbers[0]} to ${numbers[numbers.length - 1]}, ${gaps} gaps`,
      );
    },

    'shown and hidden again before the next frame: the hidden tab is not written to, and its next show writes what it held once': async (
      app,
    ) => {
      await closeTerminalTabs(app);
      const subject = await openLocalFromTree(app);
      // The core hears of the hide only once the marker has reached the page, so the marker is
      // held by the page.
      await inPage(
        app,
        `
        const { listen } = await import('/base/bridge.js');
        const watch = (window.__frameShow = { marker: false, hideSent: false });
        listen('pty-output', (ev) => { if (ev.payload.id === args[0] && ev.payload.data.includes('held-by-page-42')) watch.marker = true; });
        const channel = window.webkit.messageHandlers.skelvane;
        const post = channel.postMessage;
        channel.postMessage = function (text) {
          if (String(text) !== '"hide_server"\\n' + JSON.stringify({ id: args[0], hidden: true })) return post.call(this, text);
          channel.postMessage = post;
          return new Promise((resolve) => {
            const wait = setInterval(() => {
              if (!watch.marker) return;
              clearInterval(wait);
              resolve(post.call(this, text).finally(() => { watch.hideSent = true; }));
            }, 10);
          });
        };`,
        subject,
      );
      const other = await openLocalFromTree(app);
      await app.invoke('write_to_server', { id: subject, data: 'echo held-by-page-$((40+2))\n' });
      await app.waitFor(() => inPage(app, 'return window.__frameShow.hideSent;'), { what: 'the hide told to the core after the marker' });
      assert.ok(await inPage(app, 'return (terminalTabs.get(args[0])._offscreenBuf || "").includes("held-by-page-42");', subject));
      // Shown, then hidden again by the other tab before the next frame, each change told to the
      // core; then two frames.
      const frame = await inPage(
        app,
        `
        const { activateTab } = await import('/workspace/tabs.js');
        const tab = terminalTabs.get(args[0]);
        const asks = tab._holdAsks;
        let written = '';
        const write = tab.term.write.bind(tab.term);
        tab.term.write = (data, done) => { written += data; return write(data, done); };
        activateTab(args[0]);
        await Promise.resolve();
        activateTab(args[1]);
        await Promise.resolve();
        await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
        delete tab.term.write;
        return { asks: tab._holdAsks - asks, shown: tab.containerEl.classList.contains('active'), written,
          held: (tab._offscreenBuf || '').includes('held-by-page-42') };`,
        subject,
        other,
      );
      assert.deepEqual(frame, { asks: 2, shown: false, written: '', held: true }, 'the hidden tab after the frame');
      // What comes next is kept by the core; the next show writes it after what the page held, as
      // one text.
      const done = path.join(app.home, 'frame-show-kept');
      await app.invoke('write_to_server', { id: subject, data: `echo kept-by-core-$((40+2)); touch ${done}\n` });
      await app.waitFor(() => fs.existsSync(done), { interval: 250, what: 'the hidden command to run' });
      await showCountingWrites(app, subject);
      await waitForText(app, subject, 'kept-by-core-42', 'the text the core kept once shown');
      const text = await textWrittenSinceShown(app);
      const found = (needle) => text.split(needle).length - 1;
      assert.deepEqual(
        {
          page: found('held-by-page-42'),
          core: found('kept-by-core-42'),
          inOrder: text.indexOf('held-by-page-42') < text.indexOf('kept-by-core-42'),
        },
        { page: 1, core: 1, inOrder: true },
        `written on the show: ${JSON.stringify(text.slice(-400))}`,
      );
    },

    'Ctrl-C typed into a tab that is printing a flood stops it': async (app) => {
      const id = await activeTerminal(app);
      await inPage(app, 'terminalTabs.get(args[0]).term.focus();', id);
      await typeInto(app, 'yes ctrl-c-flood-line | head -c 100000000; echo never-$((40+2))\n');
      await waitForText(app, id, 'ctrl-c-flood-line', 'the flood to start');
      await pressWith(app, [Key.CONTROL], 'c');
      await typeInto(app, 'echo stopped-$((2*4))\n');
      const text = await waitForText(app, id, 'stopped-8', 'the shell after Ctrl-C');
      assert.ok(!text.includes('never-42'), 'the flood ran to its end');
    },

    'Ctrl+Shift+C copies the selection, Ctrl+Shift+V pastes it, Ctrl+C interrupts': async (app) => {
      const id = await activeTerminal(app);
      await inPage(app, 'const t = terminalTabs.get(args[0]).term; t.clear(); t.focus();', id);
      await typeInto(app, 'echo copy-me-$((6*7))\n');
      await waitForText(app, id, '\ncopy-me-42', 'the text to copy');
      await inPage(
        app,
        `
        const term = terminalTabs.get(args[0]).term;
        const b = term.buffer.active;
        for (let y = 0; y < b.length; y++) {
          if (b.getLine(y).translateToString(true) === 'copy-me-42') { term.select(0, y, 10); break; }
        }`,
        id,
      );
      assert.equal(await inPage(app, 'return terminalTabs.get(args[0]).term.getSelection();', id), 'copy-me-42');
      await pressWith(app, [Key.CONTROL, Key.SHIFT], 'c');
      await typeInto(app, 'echo pasted-');
      await pressWith(app, [Key.CONTROL, Key.SHIFT], 'v');
      await typeInto(app, '\n');
      const text = await waitForText(app, id, '\npasted-copy-me-42', 'the pasted selection');
      assert.ok(!text.includes('^C'), 'Ctrl+Shift+C reached the shell as an interrupt');
      // The echoed command line only shows that the shell read it: the child's own line shows it
      // runs as the terminal's foreground job, which is where the interrupt goes.
      await typeInto(app, "sh -c 'echo sleeping-$((1+1)); exec sleep 600'\n");
      await waitForText(app, id, '\nsleeping-2', 'the sleep started');
      await pressWith(app, [Key.CONTROL], 'c');
      await typeInto(app, 'echo interrupted-$((3+4))\n');
      await waitForText(app, id, 'interrupted-7', 'the shell after Ctrl+C ended sleep');
    },

    'two shown tabs flooding at once are each acknowledged for their own output, and both programs end': async (app) => {
      await closeTerminalTabs(app);
      const left = await openLocalFromTree(app);
      const right = await openLocalFromTree(app);
      await inPage(
        app,
        `
        const panes = await import('/workspace/panes.js');
        panes.moveTabToPane(args[0], panes.createPane());`,
        right,
      );
      const ids = [left, right];
      assert.deepEqual(
        await inPage(app, 'return args[0].map((id) => terminalTabs.get(id).containerEl.classList.contains("active"));', ids),
        [true, true],
      );
      // Each prints several of its output windows; a page that credited one session with the
      // other's acknowledgements would leave one of them held for good.
      await inPage(
        app,
        `
        const { invoke } = await import('/base/bridge.js');
        args[0].forEach((id, k) => invoke('write_to_server', { id,
          data: 'clear; yes two-tabs-flood-line-' + k + ' | head -c 30000000; echo both-$((40+' + k + '))-end\\n' }));`,
        ids,
      );
      for (const [k, id] of ids.entries()) {
        await waitForText(app, id, `both-${40 + k}-end`, `the flood of tab ${k + 1} to end`, 170000);
      }
    },

    'a hidden tab dragged into the lower part of another pane shows its newest rows and what is typed there': async (app) => {
      await closeTerminalTabs(app);
      const moved = await openLocalFromTree(app);
      await inPage(app, 'terminalTabs.get(args[0]).term.focus();', moved);
      await typeInto(app, 'clear; seq 1 200\n');
      await waitForText(app, moved, '\n200\n', 'a screenful of output');
      await openLocalFromTree(app);
      const other = await openLocalFromTree(app);
      const target = await inPage(
        app,
        `
        const panes = await import('/workspace/panes.js');
        const paneId = panes.createPane();
        panes.moveTabToPane(args[0], paneId);
        return paneId;`,
        other,
      );
      assert.equal(await inPage(app, 'return terminalTabs.get(args[0]).containerEl.classList.contains("active");', moved), false);
      // The real pointer (the window sits at 0,0): from the hidden tab's header into the lower
      // part of the other pane, in steps past the drag threshold.
      const [from, to] = await inPage(
        app,
        `
        const header = terminalTabs.get(args[0]).tabEl.getBoundingClientRect();
        const pane = workspaceState.panes.get(args[1]).dockEl.getBoundingClientRect();
        return [[header.left + header.width / 2, header.top + header.height / 2],
          [pane.left + pane.width * 0.3, pane.top + pane.height * 0.75]].map((p) => p.map(Math.round));`,
        moved,
        target,
      );
      await handDrag(from, to);
      const paneOfMoved = await app.waitFor(
        () =>
          inPage(
            app,
            `
        const tab = terminalTabs.get(args[0]);
        return tab.paneId !== 1 && tab.paneId !== args[1] && tab.containerEl.classList.contains('active') && tab.paneId;`,
            moved,
            target,
          ),
        { what: 'the tab in a new pane below the other one' },
      );
      assert.equal(
        await inPage(
          app,
          'return workspaceState.panes.get(args[0]).colId === workspaceState.panes.get(args[1]).colId;',
          paneOfMoved,
          target,
        ),
        true,
      );
      // What the emulator draws is its newest rows, the prompt (the cursor's row) last.
      const newestRows = () =>
        inPage(
          app,
          `
        const term = terminalTabs.get(args[0]).term;
        const b = term.buffer.active;
        const rows = [];
        for (let y = b.length - term.rows; y < b.length; y++) rows.push(b.getLine(y).translateToString(true).trimEnd());
        return rows;`,
          moved,
        );
      await app.waitFor(
        async () => {
          const [shown, newest] = [await shownRows(app, moved), await newestRows()];
          return shown.includes('200') && JSON.stringify(shown) === JSON.stringify(newest);
        },
        { what: 'the newest rows drawn in the moved tab' },
      );
      // The drag is the user's own action: the moved tab takes the keyboard on its next frame.
      await app.waitFor(() => inPage(app, 'return terminalTabs.get(args[0]).containerEl.contains(document.activeElement);', moved), {
        what: 'the moved tab to hold the keyboard',
      });
      await typeInto(app, 'echo moved-$((6*7))\n');
      await app.waitFor(async () => (await shownRows(app, moved)).includes('moved-42'), {
        what: "the typed command's output drawn in the moved tab",
      });
    },
  },
};
