// What the user's own presses and clicks reach in a terminal tab, with the real keyboard and
// pointer (xdotool, XTEST): a tab whose session ends on its own gives the keyboard to nobody, so
// keys typed after it closed reach no shell until the user clicks one; a clicked link in the
// output opens through the opener (http and https only), never through the emulator's own dialog.
'use strict';

const net = require('node:net');
const { assert, sleep } = require('./harness');
const { xdotool } = require('./desktop-drag');
const { inPage, openLocalFromTree, terminalText, waitForText } = require('./terminal-helpers');
const { serverRecord, db } = require('./ui');

// A loopback port nothing listens on: ssh to it is refused at once.
function closedPort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// The centre of a terminal cell in the window (which sits at 0,0 of the screen without a
// window manager), for the real pointer.
const cellCentre = (app, id, col, row) =>
  inPage(
    app,
    `
  const tab = terminalTabs.get(args[0]);
  const rows = tab.containerEl.querySelector('.xterm-rows').getBoundingClientRect();
  const cell = tab.term._core._renderService.dimensions.css.cell;
  return [Math.round(rows.left + (args[1] + 0.5) * cell.width), Math.round(rows.top + (args[2] + 0.5) * cell.height)];`,
    id,
    col,
    row,
  );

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

// The shell's window is the X input focus when the pointer is over it (no window manager).
function typeForReal(text) {
  xdotool('type', '--delay', 40, text);
  xdotool('key', 'Return');
}

const alertText = async (app) => {
  try {
    return await app.driver.switchTo().alert().getText();
  } catch (_) {
    return null;
  }
};

module.exports = {
  tests: {
    'a tab that ends on its own leaves the keyboard to nobody: keys typed next reach no shell until a click': async (app) => {
      const shell = await openLocalFromTree(app);
      const port = await closedPort();
      await db(app, 'db_add_server', { server: serverRecord({ name: 'gone', host: '127.0.0.2', port, user: 'nobody' }) });
      const gone = (await db(app, 'db_get_servers')).find((s) => s.name === 'gone');
      // Opened as a click on the server opens it: the new tab shows and takes the keyboard.
      const ended = await inPage(
        app,
        `
        const { openTab } = await import('/terminal/tabs.js');
        await openTab(args[0]);
        return state.activeTabId;`,
        gone,
      );
      assert.notEqual(ended, shell);
      await waitForText(app, ended, '[연결 종료]', 'the refused session to end');
      await app.waitFor(async () => (await inPage(app, 'return state.activeTabId;')) === shell, {
        what: 'the ended tab to close and the shell tab to show',
      });

      const [x, y] = await cellCentre(app, shell, 20, 10);
      xdotool('mousemove', x, y);
      typeForReal('echo typed-after-$((40+2))');
      await sleep(1500); // what reaches no shell cannot be waited for
      assert.ok(!(await terminalText(app, shell)).includes('typed-after'), 'the keys reached no shell');
      assert.notEqual(await keyboardOwner(app), shell, 'the tab shown after the close took no keyboard');

      // The user's own click gives the shell the keyboard, and the same real keys reach it.
      xdotool('click', 1);
      await app.waitFor(async () => (await keyboardOwner(app)) === shell, { what: 'the click to focus the shell' });
      typeForReal('echo clicked-$((40+2))');
      await waitForText(app, shell, 'clicked-42', 'the typed command in the clicked shell');
      assert.ok(!(await terminalText(app, shell)).includes('typed-after'), 'nothing of the earlier keys arrived later');
      await db(app, 'db_delete_server', { id: gone.id });
    },

    'a clicked link in the output opens through the opener for http and https, and nothing else opens': async (app) => {
      const id = await inPage(app, 'return terminalTabs.has(state.activeTabId) ? state.activeTabId : null;').then(
        (t) => t ?? openLocalFromTree(app),
      );
      await app.invoke('shell:test|take_opened_urls');
      await inPage(
        app,
        `
        const { invoke } = await import('/base/bridge.js');
        await invoke('write_to_server', { id: args[0], data: "clear; printf '\\\\e]8;;https://example.org/docs\\\\e\\\\\\\\web-link\\\\e]8;;\\\\e\\\\\\\\ \\\\e]8;;file:///etc/passwd\\\\e\\\\\\\\file-link\\\\e]8;;\\\\e\\\\\\\\\\\\n'\\n" });`,
        id,
      );
      const text = await waitForText(app, id, 'web-link file-link', 'the two links in the output');
      const row = text.split('\n').findIndex((line) => line.startsWith('web-link file-link'));
      // The emulator looks for a link under a moving pointer, and shows the pointer it found one.
      const pointerOnLink = () =>
        inPage(
          app,
          "return terminalTabs.get(args[0]).term.element.querySelector('.xterm-screen').classList.contains('xterm-cursor-pointer');",
          id,
        );
      const pointAt = async (col, onLink) => {
        const [x, y] = await cellCentre(app, id, col, row);
        xdotool('mousemove', x - 3, y);
        await sleep(150);
        xdotool('mousemove', x, y);
        await app.waitFor(async () => (await pointerOnLink()) === onLink, {
          what: `the emulator to see the pointer ${onLink ? 'on' : 'off'} a link`,
        });
      };
      // What the opener was asked to open, or the dialog shown instead.
      let opened = [];
      const openedOrDialog = async () => {
        const dialog = await alertText(app);
        if (dialog !== null) return { dialog };
        opened = opened.concat((await app.invoke('shell:test|take_opened_urls')).value);
        return opened.length > 0 && { opened };
      };
      try {
        await pointAt(2, true);
        xdotool('click', 1);
        assert.deepEqual(await app.waitFor(openedOrDialog, { what: 'the click on the https link to open it' }), {
          opened: ['https://example.org/docs'],
        });
        await pointAt(11, false);
        xdotool('click', 1);
        await sleep(500); // what is not opened cannot be waited for
        assert.equal(await alertText(app), null);
        assert.deepEqual((await app.invoke('shell:test|take_opened_urls')).value, [], 'a file: link opens nothing');
      } finally {
        try {
          await app.driver.switchTo().alert().dismiss();
        } catch (_) {
          /* none was open */
        }
      }
    },
  },
};
