// A terminal's shell works at the size its emulator shows, in the real window: a tab hidden
// while its pane changed (a second pane added, the sidebar hidden) is fitted to its pane when
// shown, by activation or by a real click on its header, and its shell is told the new size
// once; a font change for every tab tells the shown tab's shell at once and a hidden tab's when
// it is shown, and so does the font set back; a pane split below tells the rows alone; a show
// that changes nothing tells nothing.
'use strict';

const { By } = require('selenium-webdriver');
const { assert } = require('./harness');
const { inPage, waitForText, openLocalFromTree } = require('./terminal-helpers');

// Once no transition runs (the sidebar's width takes 0.2 s), two animation frames: a show's fit
// runs on the next one.
const settle = (app) =>
  inPage(
    app,
    `
  const frame = () => new Promise((r) => requestAnimationFrame(r));
  while (document.getAnimations().some((a) => a instanceof CSSTransition)) await frame();
  await frame();
  await frame();`,
  );

// The emulator's size and the size its fit add-on proposes for its container now.
const sizes = (app, id) =>
  inPage(
    app,
    `
  const tab = terminalTabs.get(args[0]);
  const proposed = tab.fitAddon.proposeDimensions();
  return { emulator: [tab.term.rows, tab.term.cols], fitted: proposed ? [proposed.rows, proposed.cols] : null };`,
    id,
  );

// What `stty size` prints in the tab's shell, as [rows, cols].
let asked = 0;
async function shellSize(app, id) {
  asked += 1;
  await inPage(
    app,
    `
    const { invoke } = await import('/base/bridge.js');
    await invoke('write_to_server', { id: args[0], data: 'echo "sz$((' + args[1] + '*1)):$(stty size)"\\n' });`,
    id,
    asked,
  );
  const text = await waitForText(app, id, `sz${asked}:`, `stty size in tab ${id}`);
  const m = new RegExp(`sz${asked}:(\\d+) (\\d+)`).exec(text);
  return [Number(m[1]), Number(m[2])];
}

// The resize_server requests sent for the tab since recordRequests, as [rows, cols].
const resizesSent = async (app, id) =>
  (await app.requests()).filter((r) => r.name === 'resize_server' && r.args.id === id).map((r) => [r.args.rows, r.args.cols]);

const showByActivation = (app, id) => inPage(app, 'const { activateTab } = await import("/workspace/tabs.js"); activateTab(args[0]);', id);

// Back to pane 1 alone with the sidebar shown and the first tab hidden behind the second.
async function hideFirstBehindSecond(app, [first, second]) {
  await inPage(
    app,
    `
    const panes = await import('/workspace/panes.js');
    const { activateTab } = await import('/workspace/tabs.js');
    for (const id of [...workspaceState.panes.keys()]) panes.destroyPane(id);
    if (document.querySelector('.app').classList.contains('sidebar-collapsed')) document.getElementById('btn-sidebar-toggle').click();
    activateTab(args[0]);`,
    first,
  );
  await settle(app);
  await showByActivation(app, second);
  await settle(app);
}

async function showByClick(app, id) {
  const header = await inPage(app, 'const r = terminalTabs.get(args[0]).tabEl; r.dataset.e2e = "hidden-tab"; return true;', id);
  assert.ok(header);
  await app.driver.findElement(By.css('[data-e2e="hidden-tab"]')).click();
  await inPage(app, 'delete terminalTabs.get(args[0]).tabEl.dataset.e2e;', id);
}

// Two terminal tabs in pane 1: those the tests before opened, or new ones when this test runs alone.
async function twoTabs(app) {
  const ids = await inPage(app, 'return [...terminalTabs.keys()];');
  while (ids.length < 2) ids.push(await openLocalFromTree(app));
  return ids.slice(0, 2);
}

const CHANGES = [
  {
    what: 'a second pane added while the tab was hidden, shown by activation',
    change: (app) => app.driver.findElement(By.id('btn-split-pane')).click(),
    show: showByActivation,
  },
  {
    what: 'a second pane added while the tab was hidden, shown by a click on its header',
    change: (app) => app.driver.findElement(By.id('btn-split-pane')).click(),
    show: showByClick,
  },
  {
    what: 'the sidebar hidden while the tab was hidden, shown by a click on its header',
    change: (app) => app.driver.findElement(By.id('btn-sidebar-toggle')).click(),
    show: showByClick,
  },
];

module.exports = {
  tests: {
    'a tab shown after its pane changed while hidden is fitted to its pane and its shell told the size once': async (app) => {
      const tabs = await twoTabs(app);
      const [first] = tabs;
      // Every row is measured, then the table compared: a fault shows in each row it touches.
      const seen = [];
      for (const { what, change, show } of CHANGES) {
        await hideFirstBehindSecond(app, tabs);
        const before = await sizes(app, first);
        await change(app);
        await settle(app);
        await app.recordRequests();
        await show(app, first);
        await settle(app);
        const after = await sizes(app, first);
        assert.notDeepEqual(after.fitted, before.emulator, `${what}: the change left the pane's size as it was`);
        seen.push({ what, ...after, sent: await resizesSent(app, first), stty: await shellSize(app, first) });
      }
      const expected = seen.map(({ what, emulator }) => ({ what, emulator, fitted: emulator, sent: [emulator], stty: emulator }));
      const table = seen.map(
        (r) => `${r.what}: emulator ${r.emulator}, fitted ${r.fitted}, sent ${JSON.stringify(r.sent)}, stty ${r.stty}`,
      );
      assert.deepEqual(seen, expected, `fitted to its pane, resize_server sent once, stty size in its shell:\n${table.join('\n')}`);
      // Shown again with nothing changed: nothing is sent.
      await showByActivation(app, tabs[1]);
      await settle(app);
      await app.recordRequests();
      await showByActivation(app, first);
      await settle(app);
      assert.deepEqual(await resizesSent(app, first), [], 'a show that changed no size');
    },

    'a font raised for every tab tells the shown shell at once and the hidden one when it is shown': async (app) => {
      const [first, second] = await twoTabs(app);
      await hideFirstBehindSecond(app, [first, second]);
      const before = await sizes(app, second);
      await app.recordRequests();
      await inPage(
        app,
        `
        const appearance = await import('/terminal/appearance.js');
        const next = { ...appearance.termSettings, fontSize: appearance.termSettings.fontSize + 6 };
        appearance.setTermSettings(next);
        appearance.applySettingsToAllTabs(next);`,
      );
      await settle(app);
      const shown = await sizes(app, second);
      assert.ok(shown.emulator[1] < before.emulator[1], `fewer columns with the larger font: ${before.emulator} -> ${shown.emulator}`);
      assert.deepEqual(await resizesSent(app, second), [shown.emulator], 'resize_server sent for the shown tab');
      assert.deepEqual(await shellSize(app, second), shown.emulator, 'stty size in the shown tab');

      await showByActivation(app, first);
      await settle(app);
      const hidden = await sizes(app, first);
      assert.deepEqual(hidden.emulator, hidden.fitted, 'the tab hidden during the change is fitted when shown');
      assert.deepEqual(await resizesSent(app, first), [hidden.emulator], 'resize_server sent for the tab shown after the change');
      assert.deepEqual(await shellSize(app, first), hidden.emulator, 'stty size in the tab shown after the change');

      // The font back as it was: the size the shell was given last is the one compared with.
      await app.recordRequests();
      await inPage(
        app,
        `
        const appearance = await import('/terminal/appearance.js');
        const next = { ...appearance.termSettings, fontSize: appearance.termSettings.fontSize - 6 };
        appearance.setTermSettings(next);
        appearance.applySettingsToAllTabs(next);`,
      );
      await settle(app);
      const back = await sizes(app, first);
      assert.deepEqual(back.emulator, before.emulator, 'the font as it was gives the size as it was');
      assert.deepEqual(await resizesSent(app, first), [back.emulator], 'resize_server sent for the font lowered back');
      assert.deepEqual(await shellSize(app, first), back.emulator, 'stty size once the font is lowered back');
    },

    'a pane split below changes only the rows: the shell is told the new size once': async (app) => {
      const [first, second] = await twoTabs(app);
      await hideFirstBehindSecond(app, [second, first]);
      const before = await sizes(app, first);
      await app.recordRequests();
      await inPage(app, "(await import('/workspace/panes.js')).createPaneBelow(1);");
      await settle(app);
      const after = await sizes(app, first);
      assert.deepEqual(
        [after.emulator[0] < before.emulator[0], after.emulator[1]],
        [true, before.emulator[1]],
        `fewer rows, the same columns: ${before.emulator} -> ${after.emulator}`,
      );
      assert.deepEqual(after.fitted, after.emulator, 'fitted to the shorter pane');
      assert.deepEqual(await resizesSent(app, first), [after.emulator], 'resize_server sent once, with the rows');
      assert.deepEqual(await shellSize(app, first), after.emulator, 'stty size after the split');
    },
  },
};
