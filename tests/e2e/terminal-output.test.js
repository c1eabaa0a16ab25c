// Terminal output is never lost, in the real window with the real core: a shown tab parses every
// escape sequence of a large `cat` and answers the query that follows it; a hidden tab under a
// flood holds only the newest text without holding its program up or growing the memory;
// Ctrl-C stops a flood; Ctrl+Shift+C and Ctrl+Shift+V copy and paste while Ctrl+C interrupts.
'use strict';

const fs = require('node:fs');
const path = require('node:path');
const { Key } = require('selenium-webdriver');
const { assert } = require('./harness');
const {
  inPage, terminalText, waitForText, typeInto, openLocalFromTree, settledRssMb,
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

const pressWith = (app, modifiers, key) => {
  let actions = app.driver.actions();
  for (const m of modifiers) actions = actions.keyDown(m);
  actions = actions.sendKeys(key);
  for (const m of [...modifiers].reverse()) actions = actions.keyUp(m);
  return actions.perform();
};

module.exports = {
  timeout: 180000,
  tests: {
    'a shown tab parses every sequence of a large cat and answers the query after it': async (app) => {
      const file = path.join(app.home, 'escapes.txt');
      writeEscapeFile(file);
      // The program asks for the cursor position and prints the marker only once answered.
      fs.writeFileSync(path.join(app.home, 'ask.sh'), [
        `cat '${file}'`,
        "stty -icanon -echo; printf '\\033[6n'; IFS= read -r -d R answer; stty sane",
        'case "$answer" in *\\;*) echo "cpr-answered-$((40+2))";; *) echo "cpr-garbled";; esac',
      ].join('\n'));
      const id = await openLocalFromTree(app);
      await inPage(app, `
        const term = state.tabs.get(args[0]).term;
        const seen = window.__seen = { colours: 0, titles: 0 };
        term.parser.registerCsiHandler({ final: 'm' }, (params) => {
          if (params.length === 1 && params[0] >= 30 && params[0] <= 37) seen.colours++;
          return false;
        });
        term.parser.registerOscHandler(0, (data) => {
          if (data.startsWith('flood-title-')) seen.titles++;
          return false;
        });`, id);
      await typeInto(app, `bash '${path.join(app.home, 'ask.sh')}'\n`);
      const text = await waitForText(app, id, 'cpr-answered-42', 'the marker after the answered query', 170000);
      assert.ok(text.includes(`line ${LINES} in colour`), 'the last line of the file');
      const seen = await inPage(app, 'return window.__seen;');
      assert.deepEqual(seen, { colours: LINES, titles: LINES / TITLE_EVERY });
    },

    'a hidden tab under a flood keeps the newest text, its program runs on, memory stays level': async (app) => {
      const first = await inPage(app, 'return state.activeTabId;');
      const second = await openLocalFromTree(app);
      assert.equal(await inPage(app, 'return state.tabs.get(args[0]).containerEl.classList.contains("active");', first), false);
      // The first flood brings the page's heap to its working size; a second one of the same
      // size must not add to it: 100 M characters kept would take 100 MB in the page per flood
      // (the core's own queues have their bounds tested with the console).
      const flood = async (n) => {
        await inPage(app, `
          const { invoke } = await import('/base/bridge.js');
          await invoke('write_to_server', { id: args[0],
            data: "clear; yes hidden-flood-line-0123456789 | head -c 100000000; echo hidden-$((40+" + args[1] + "))-end\\n" });`,
        first, n);
        return app.waitFor(() => inPage(app, `
          const b = state.tabs.get(args[0])._offscreenBuf || '';
          return b.includes('hidden-' + (40 + args[1]) + '-end') && b.length;`, first, n),
        { timeout: 170000, interval: 250, what: `hidden flood ${n} to end` });
      };
      const start = await settledRssMb(app, 'WebKitWebProces');
      const held = await flood(1);
      assert.ok(held <= 262144, `the hidden tab holds ${held} characters`);
      const before = await settledRssMb(app, 'WebKitWebProces');
      assert.ok(await flood(2) <= 262144, 'the hidden tab stays bounded');
      const after = await settledRssMb(app, 'WebKitWebProces');
      assert.ok(after - before < 48, `web process memory ${start} -> ${before} -> ${after} MB`);
      // The other tab kept working meanwhile, and the held text is written once shown.
      await inPage(app, 'state.tabs.get(args[0]).term.focus();', second);
      await typeInto(app, 'echo still-$((5+5))\n');
      await waitForText(app, second, 'still-10', 'the shown tab during the hidden flood');
      await inPage(app, `const { activateTab } = await import('/workspace/tabs.js'); activateTab(args[0]);`, first);
      await waitForText(app, first, 'hidden-42-end', 'the held output written once shown');
    },

    'Ctrl-C typed into a tab that is printing a flood stops it': async (app) => {
      const id = await inPage(app, 'return state.activeTabId;');
      await inPage(app, 'state.tabs.get(args[0]).term.focus();', id);
      await typeInto(app, 'yes ctrl-c-flood-line | head -c 100000000; echo never-$((40+2))\n');
      await waitForText(app, id, 'ctrl-c-flood-line', 'the flood to start');
      await pressWith(app, [Key.CONTROL], 'c');
      await typeInto(app, 'echo stopped-$((2*4))\n');
      const text = await waitForText(app, id, 'stopped-8', 'the shell after Ctrl-C', 60000);
      assert.ok(!text.includes('never-42'), 'the flood ran to its end');
    },

    'Ctrl+Shift+C copies the selection, Ctrl+Shift+V pastes it, Ctrl+C interrupts': async (app) => {
      const id = await inPage(app, 'return state.activeTabId;');
      await inPage(app, 'const t = state.tabs.get(args[0]).term; t.clear(); t.focus();', id);
      await typeInto(app, 'echo copy-me-$((6*7))\n');
      await waitForText(app, id, '\ncopy-me-42', 'the text to copy');
      await inPage(app, `
        const term = state.tabs.get(args[0]).term;
        const b = term.buffer.active;
        for (let y = 0; y < b.length; y++) {
          if (b.getLine(y).translateToString(true) === 'copy-me-42') { term.select(0, y, 10); break; }
        }`, id);
      assert.equal(await inPage(app, 'return state.tabs.get(args[0]).term.getSelection();', id), 'copy-me-42');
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
  },
};
