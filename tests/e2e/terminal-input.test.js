// What a user's pastes and Korean typing reach in a terminal tab, with the real keyboard and
// pointer (xdotool, XTEST) under a window manager: openbox, started by each test around itself
// and ended after it, so the files after this one keep their bare screen. A pasted text holding
// the bracket's end marker cannot end the bracket, by Ctrl+Shift+V, Shift+Insert or the middle
// button; the middle button pastes the selection, not the clipboard; Korean typed as key events
// and through ibus-hangul reaches the shell as its syllables, each once; a session that starts
// after the user moved to another tab takes no keyboard.
'use strict';

const { spawn, execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { assert, withTimeout, HANG_STOP } = require('./harness');
const { xdotool } = require('./desktop-drag');
const { activeTerminal, inPage, terminalText, waitForText } = require('./terminal-helpers');

const run = (command, args, env = process.env) =>
  execFileSync(command, args.map(String), { env, stdio: ['ignore', 'pipe', 'pipe'], timeout: 60000 }).toString();

// ---- the screen: the window manager, the window, its cells ----

// The X window id named by a root window property ("window id # 0x..."), or null.
function rootWindowProperty(name) {
  const found = /window id # (0x[0-9a-f]+)/i.exec(run('xprop', ['-root', name]));
  return found ? Number(found[1]) : null;
}

function openboxRunning() {
  const check = rootWindowProperty('_NET_SUPPORTING_WM_CHECK');
  try {
    return check !== null && run('xprop', ['-id', check, '_NET_WM_NAME']).includes('"Openbox"');
  } catch (_) {
    return false; // a check window left by an openbox that has ended
  }
}

// Runs `body` with openbox managing the screen, and ends openbox after it.
async function underOpenbox(app, body) {
  const wm = spawn('openbox', ['--sm-disable'], { stdio: 'ignore' });
  const ended = new Promise((resolve) => wm.once('exit', resolve));
  try {
    await app.waitFor(
      () => {
        if (wm.exitCode !== null || wm.signalCode !== null) throw new Error(`openbox ended (${wm.exitCode ?? wm.signalCode})`);
        return openboxRunning();
      },
      { what: 'openbox to manage the screen' },
    );
    return await body();
  } finally {
    wm.kill('SIGTERM');
    await withTimeout(ended, HANG_STOP, 'openbox to end').catch(() => wm.kill('SIGKILL'));
  }
}

const mainWindow = () => Number(run('xdotool', ['search', '--onlyvisible', '--name', '^Skelvane ']).trim().split('\n')[0]);

// Where the window's page begins on the screen (the window manager's frame moves it off 0,0;
// xdotool's geometry gives the frame's corner, xwininfo the window's own).
function pageOrigin() {
  const info = run('xwininfo', ['-id', mainWindow()]);
  return [Number(/Absolute upper-left X:\s+(-?\d+)/.exec(info)[1]), Number(/Absolute upper-left Y:\s+(-?\d+)/.exec(info)[1])];
}

// The centre of a terminal cell on the screen (its row counted in the rows shown), for the real
// pointer.
async function cellOnScreen(app, id, col, row) {
  const [x, y] = await inPage(
    app,
    `
    const tab = terminalTabs.get(args[0]);
    const rows = tab.containerEl.querySelector('.xterm-rows').getBoundingClientRect();
    const cell = tab.term._core._renderService.dimensions.css.cell;
    return [rows.left + (args[1] + 0.5) * cell.width, rows.top + (args[2] + 0.5) * cell.height];`,
    id,
    col,
    row,
  );
  const [left, top] = pageOrigin();
  return [Math.round(left + x), Math.round(top + y)];
}

// Which element holds the keyboard: a terminal's session id, or the element's tag.
const keyboardOwner = (app) =>
  inPage(
    app,
    `
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))); // a shown tab focuses on the next frame
    const focused = document.activeElement;
    for (const [id, tab] of terminalTabs) if (tab.containerEl.contains(focused)) return id;
    return focused ? focused.tagName : null;`,
  );

// Clicks into the tab's terminal as the user does, and waits until the window manager has given
// the window the keyboard and the page has given it to that terminal.
async function clickInto(app, id) {
  const [x, y] = await cellOnScreen(app, id, 1, 1);
  xdotool('mousemove', x, y);
  xdotool('click', 1);
  let seen = null;
  await app.waitFor(
    async () => {
      seen = { active: rootWindowProperty('_NET_ACTIVE_WINDOW'), window: mainWindow(), owner: await keyboardOwner(app) };
      return seen.active === seen.window && seen.owner === id;
    },
    { what: `the click to give terminal ${id} the keyboard`, seen: () => JSON.stringify(seen) },
  );
}

// ---- the shell ----

// Sends a line to the shell as the test's own setup (not typed by the user) and waits for its
// answer, a marker counted up so that an earlier screen cannot hold it.
let markers = 0;
async function shellRuns(app, id, line) {
  const marker = `done-${++markers}`;
  await app.command('write_to_server', { id, data: `${line}; echo ${marker.replace('-', '-""')}\n` });
  await waitForText(app, id, `\n${marker}\n`, `the shell to run ${JSON.stringify(line)}`);
}

// The bytes of `text` as `od -An -tx1 -w64` prints them.
const odLine = (text) => ` ${[...Buffer.from(text)].map((b) => b.toString(16).padStart(2, '0')).join(' ')}`;

// The first line of od's bytes the tab printed after the line `marker` (what the user typed
// is echoed ahead of a command's output when typed while it runs: each case is one line).
async function odLineAfter(app, id, marker) {
  let rows = [];
  return app.waitFor(
    async () => {
      rows = (await terminalText(app, id)).split('\n');
      const at = rows.indexOf(marker);
      return at >= 0 && rows.slice(at + 1).find((row) => /^( [0-9a-f]{2})+$/.test(row));
    },
    {
      what: `od's bytes after ${marker}`,
      seen: () => `the tab's last rows: ${JSON.stringify(rows.join('\n').trimEnd().split('\n').slice(-8))}`,
    },
  );
}

// Waits until the tab's shell has printed its prompt.
const waitForPrompt = (app, id, what) => app.waitFor(async () => ((await terminalText(app, id)) || '').trim() !== '', { what });

// ---- X selections ----

// Owns the X selection `which` ('clipboard' or 'primary') with `text`, as a program the user
// copied it in does; stop() gives it up.
async function ownSelection(app, which, text) {
  const owner = spawn('xclip', ['-selection', which, '-quiet', '-i'], { stdio: ['pipe', 'ignore', 'ignore'] });
  owner.stdin.end(text);
  await app.waitFor(() => run('xclip', ['-selection', which, '-o']) === text, { what: `xclip to own the ${which} selection` });
  return { stop: () => owner.kill() };
}

// The shell's line being edited, as bash holds it: Ctrl+X L has bash write it to a file. The
// tab is set up once for it (a test that runs alone does it itself).
const LINE_DIR = fs.mkdtempSync(path.join(os.tmpdir(), 'skelvane-e2e-input-'));
process.on('exit', () => fs.rmSync(LINE_DIR, { recursive: true, force: true }));
const LINE_FILE = path.join(LINE_DIR, 'line');
const readoutTabs = new Set();

async function lineReadout(app, id) {
  if (!readoutTabs.has(id)) {
    await shellRuns(app, id, `bind -x '"\\C-xl": printf %s "$READLINE_LINE" > ${LINE_FILE}'`);
    readoutTabs.add(id);
  }
  return async () => {
    fs.rmSync(LINE_FILE, { force: true });
    xdotool('key', 'ctrl+x', 'l');
    const line = await app.waitFor(() => fs.existsSync(LINE_FILE) && { text: fs.readFileSync(LINE_FILE, 'utf8') }, {
      what: 'bash to write its line',
    });
    xdotool('key', 'ctrl+c'); // the line is left, unrun
    return line.text;
  };
}

// ---- Korean ----

// Gives the characters keys of their own in the keyboard map for as long as `body` runs. xdotool
// types a character the map lacks by binding it to a spare key for one press and then unbinding
// it; GTK reads the map again only when it translates the next key, often after the unbinding
// (or after the next character's binding), so the key arrived with no character or another one:
// under openbox 2 runs in 8 typed "echo 글글" or "echo 한" into a tab, and VTE lost a syllable
// in 4 runs of 14 under openbox and in 2 of 8 without it.
async function withKeysFor(chars, body) {
  const spare = run('xmodmap', ['-pke'])
    .split('\n')
    .map((line) => /^keycode\s+(\d+) =\s*$/.exec(line))
    .filter(Boolean)
    .map((m) => Number(m[1]));
  const codes = spare.slice(-chars.length);
  assert.equal(codes.length, chars.length, 'spare key codes in the keyboard map');
  chars.forEach((c, i) => run('xmodmap', ['-e', `keycode ${codes[i]} = U${c.codePointAt(0).toString(16).toUpperCase()}`]));
  try {
    return await body();
  } finally {
    for (const code of codes) run('xmodmap', ['-e', `keycode ${code} =`]);
  }
}

// An ibus daemon for the program's session, with the Hangul engine (2-set layout, starting in
// Latin mode; Shift+Space switches). The program's input method module finds the daemon through
// the address file under the program's own config folder, and connects once it appears.
async function withIbusHangul(app, body) {
  const daemon = spawn('ibus-daemon', ['--replace', '--panel=disable', '--emoji-extension=disable'], {
    env: app.env,
    stdio: 'ignore',
  });
  const ended = new Promise((resolve) => daemon.once('exit', resolve));
  try {
    await app.waitFor(
      () => {
        if (daemon.exitCode !== null) throw new Error(`ibus-daemon ended (${daemon.exitCode})`);
        run('ibus', ['engine', 'hangul'], app.env);
        return run('ibus', ['engine'], app.env).trim() === 'hangul';
      },
      { what: 'ibus-daemon to take the Hangul engine' },
    );
    return await body();
  } finally {
    try {
      run('ibus', ['exit'], app.env);
    } catch (_) {
      daemon.kill('SIGTERM');
    }
    await withTimeout(ended, HANG_STOP, 'ibus-daemon to end').catch(() => daemon.kill('SIGKILL'));
  }
}

const typeText = (text) => xdotool('type', '--delay', 40, text);

module.exports = {
  options: { env: { GTK_IM_MODULE: 'ibus' } },
  tests: {
    'a paste cannot end its bracket: Ctrl+Shift+V, Shift+Insert and the middle button leave the text unrun on the line': async (app) => {
      const id = await activeTerminal(app);
      const readLine = await lineReadout(app, id);
      const file = path.join(LINE_DIR, 'FILE');
      const hostile = `#\x1b[201~\rtouch ${file}\r`;
      const roads = [
        { road: 'Ctrl+Shift+V', from: 'clipboard', press: () => xdotool('key', 'ctrl+shift+v') },
        { road: 'Shift+Insert', from: 'clipboard', press: () => xdotool('key', 'shift+Insert') },
        // the clipboard holds other text: the middle button pastes the selection
        { road: 'the middle button', from: 'primary', other: 'clipboard', press: () => xdotool('click', 2) },
      ];
      await underOpenbox(app, async () => {
        for (const { road, from, other, press } of roads) {
          const owners = [await ownSelection(app, from, hostile)];
          if (other) owners.push(await ownSelection(app, other, 'echo the-clipboard'));
          try {
            await clickInto(app, id);
            press();
            const line = await readLine();
            assert.equal(fs.existsSync(file), false, `${road}: the pasted command ran`);
            assert.equal(line, `#\ntouch ${file}\n`, `${road}: the text reached the line whole, as one paste`);
          } finally {
            for (const owner of owners) owner.stop();
          }
        }
      });
    },

    'a middle click pastes what the user selected in the terminal': async (app) => {
      const id = await activeTerminal(app);
      const readLine = await lineReadout(app, id);
      await shellRuns(app, id, 'clear; echo picked-$((40+2))-word');
      const row = await inPage(
        app,
        `const b = terminalTabs.get(args[0]).term.buffer.active;
        for (let y = 0; y < b.length; y++) if (b.getLine(y).translateToString(true) === 'picked-42-word') return y - b.viewportY;`,
        id,
      );
      await underOpenbox(app, async () => {
        const clipboard = await ownSelection(app, 'clipboard', 'echo the-clipboard');
        try {
          await clickInto(app, id);
          xdotool('mousemove', ...(await cellOnScreen(app, id, 3, row)));
          xdotool('click', '--repeat', 2, '--delay', 80, 1); // a double click selects the word
          await app.waitFor(
            async () => (await inPage(app, 'return terminalTabs.get(args[0]).term.getSelection();', id)) === 'picked-42-word',
            {
              what: 'the double click to select the word',
            },
          );
          xdotool('mousemove', ...(await cellOnScreen(app, id, 30, row + 3)));
          xdotool('click', 2);
          assert.equal(await readLine(), 'picked-42-word');
        } finally {
          clipboard.stop();
        }
      });
    },

    'Korean typed as key events under a window manager reaches the shell as its syllables': async (app) => {
      const id = await activeTerminal(app);
      await underOpenbox(app, () =>
        withKeysFor(['한', '글'], async () => {
          await clickInto(app, id);
          typeText('echo keys-$((40+2)); echo 한글 | od -An -tx1 -w64\n');
          assert.equal(await odLineAfter(app, id, 'keys-42'), odLine('한글\n'));
        }),
      );
    },

    'Korean composed through ibus-hangul reaches the shell as its syllables, each once and in order': async (app) => {
      const id = await activeTerminal(app);
      // Keys of the 2-set layout, typed in Hangul mode; what the shell is given.
      const cases = [
        // a final consonant that moves on to the next syllable, a blank that commits one
        { jamo: 'r k s k e k space d k s s u d', text: '가나다 안녕' },
        // a Backspace takes the last jamo back out of the syllable being composed
        { jamo: 'g k s r m f BackSpace', text: '한그' },
        // Return right after a syllable: the syllable goes before it
        { jamo: 'g k s r m f', text: '한글', enter: true },
      ];
      await underOpenbox(app, () =>
        withIbusHangul(app, async () => {
          await clickInto(app, id);
          for (const [n, { jamo, text, enter }] of cases.entries()) {
            typeText(`echo case-$((40+${n})); od -An -tx1 -w64 <<< ${enter ? '' : "'"}`);
            xdotool('key', '--delay', 60, 'shift+space', ...jamo.split(' '));
            xdotool('key', '--delay', 60, ...(enter ? ['Return'] : ['shift+space', 'apostrophe', 'Return']));
            assert.equal(await odLineAfter(app, id, `case-${40 + n}`), odLine(`${text}\n`), `${jamo} gives ${text}`);
            if (enter) xdotool('key', 'shift+space'); // back to Latin
          }
        }),
      );
    },

    'a session that starts after the user moved to another tab takes no keyboard': async (app) => {
      const shown = await activeTerminal(app);
      // Two tabs of the local shell in pane 1, the first moved to a second pane beside it.
      const other = await inPage(
        app,
        `
        const { openTab } = await import('/terminal/tabs.js');
        const panes = await import('/workspace/panes.js');
        await openTab(terminalTabs.get(args[0]).server);
        const other = terminalState.sessionCounter;
        const pane = panes.createPane();
        if (pane === null) throw new Error('no room for a second pane');
        panes.moveTabToPane(args[0], pane);
        return other;`,
        shown,
      );
      let late = null;
      try {
        await waitForPrompt(app, other, 'the second tab to show its prompt');
        await underOpenbox(app, async () => {
          await clickInto(app, other); // pane 1's tab: the new one opens beside it there
          // A new tab of pane 1, and before its first frame (so before its session starts) the
          // user moves to the tab of pane 2, whose header the click lands on.
          late = await inPage(
            app,
            `
            const { openTab } = await import('/terminal/tabs.js');
            openTab(terminalTabs.get(args[0]).server);
            const late = terminalState.sessionCounter;
            terminalTabs.get(args[1]).tabEl.click();
            return late;`,
            other,
            shown,
          );
          await waitForPrompt(app, late, 'the late session to start');
          typeText('echo typed-in-$((40+2))\n');
          const reached = await app.waitFor(
            async () => {
              for (const [tab, name] of [
                [shown, 'the tab the user moved to'],
                [late, 'the late session'],
              ]) {
                if ((await terminalText(app, tab)).includes('typed-in-42')) return name;
              }
              return false;
            },
            { what: 'the typed command to run in one of the tabs' },
          );
          assert.equal(reached, 'the tab the user moved to', 'the keys went where the user is');
          assert.equal(await keyboardOwner(app), shown, 'the tab the user moved to keeps the keyboard');
        });
      } finally {
        await inPage(
          app,
          `
          const { closeTab } = await import('/workspace/tabs.js');
          const panes = await import('/workspace/panes.js');
          for (const id of args.slice(1)) if (id !== null) closeTab(id);
          panes.moveTabToPane(args[0], 1);`,
          shown,
          other,
          late,
        );
      }
    },
  },
};
