// The page frame and terminal tabs in the real window with the real core: first start, a live
// local shell, dialogs answering Enter without the terminal seeing it, dragging a tab into a
// new pane (the pseudo terminal follows the new size), hidden-tab buffering under a flood,
// and a session that ends closing its tab.
'use strict';

const fs = require('node:fs');
const path = require('node:path');
const { By, Origin } = require('selenium-webdriver');
const { assert, sleep, startApp } = require('./harness');
const { TREE_ITEMS, serverRecord } = require('./ui');
const {
  activeTerminal,
  inPage,
  waitForText,
  typeInto,
  openLocalFromTree,
  showCountingWrites,
  writtenSinceShown,
} = require('./terminal-helpers');

module.exports = {
  tests: {
    'first start shows the local entry in the tree and the dashboard': async () => {
      // A program of its own on a new HOME: the file's program has had its tests before this one.
      const app = await startApp();
      let page;
      try {
        page = await app.waitFor(
          () =>
            inPage(
              app,
              `
        if (!window._paneResizeObserver || !document.querySelector('.dashboard-version').textContent) return false;
        return {
          tree: [...document.querySelectorAll('${TREE_ITEMS}')].map((n) => n.textContent),
          title: document.title,
          dashboardShown: !document.getElementById('dashboard').classList.contains('hidden'),
          panes: [...workspaceState.panes.keys()], columns: [...workspaceState.columns.keys()],
          version: document.querySelector('.dashboard-version').textContent,
          empty: document.getElementById('recent-empty').isConnected,
        };`,
            ),
          { what: 'the start-up sequence to finish' },
        );
      } finally {
        await app.close();
      }
      assert.ok(
        page.tree.some((t) => t.includes('localhost')),
        JSON.stringify(page.tree),
      );
      assert.match(page.title, /^Skelvane \d+\.\d+\.\d+\.\d+$/);
      assert.match(page.version, /^v\d+\.\d+\.\d+ · Orbelin$/);
      assert.ok(page.dashboardShown);
      assert.deepEqual(page.panes, [1]);
      assert.deepEqual(page.columns, [1]);
      assert.ok(page.empty, 'no recent connections on a first start');
    },

    'the local entry opens a live shell and is recorded as a recent connection': async (app) => {
      const id = await openLocalFromTree(app);
      await typeInto(app, 'echo e2e-$((6*7))\n');
      await waitForText(app, id, 'e2e-42', 'the echoed text');
      const recent = await inPage(app, `return JSON.parse(localStorage.getItem('kestrom_recent'));`);
      assert.equal(recent.length, 1);
      assert.equal(recent[0].id, 1);
      await sleep(1000); // let the window paint before it is captured
      await app.screenshot('page-terminal-open');
    },

    'Enter answering a dialog does not reach the focused terminal': async (app) => {
      const id = await activeTerminal(app);
      await typeInto(app, 'echo dialog-$((2+3))');
      await inPage(
        app,
        `
        const { confirmDialog } = await import('/ui/dialogs.js');
        window.__answer = 'pending';
        confirmDialog('계속할까요?\\n<b>markup</b>', '진행').then((v) => { window.__answer = v; });`,
      );
      const msg = await app.waitFor(
        () =>
          app.run(`const m = document.querySelector('.confirm-msg');
        return m && m.innerHTML;`),
        { what: 'the dialog' },
      );
      assert.equal(msg, '계속할까요?<br>&lt;b&gt;markup&lt;/b&gt;');
      await typeInto(app, '\n');
      await app.waitFor(() => app.run('return window.__answer === true;'), { what: 'the answer' });
      // The shell reads its input in order: had the Enter reached it, the command's output would
      // be on the screen before the echo of what is typed next.
      await typeInto(app, ' zz');
      const text = await waitForText(app, id, 'zz', 'the echo of the next keys');
      assert.ok(!text.includes('dialog-5'), 'Enter reached the shell');
      await typeInto(app, '\n'); // now the terminal gets it
      await waitForText(app, id, 'dialog-5', 'the command after the dialog closed');
    },

    'a tab dragged to the right edge moves to a new pane and the pty follows its size': async (app) => {
      const id = await activeTerminal(app);
      // The terminal alone in pane 1, as the drag needs: what earlier tests left is closed.
      await inPage(
        app,
        `const tabs = await import('/workspace/tabs.js');
        const panes = await import('/workspace/panes.js');
        for (const { key } of tabs.openTabs()) if (key !== args[0]) tabs.closeTab(key);
        panes.moveTabToPane(args[0], 1);
        for (const pane of [...workspaceState.panes.keys()]) if (pane !== 1) panes.destroyPane(pane);
        tabs.activateTab(args[0]);
        await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));`,
        id,
      );
      const before = await inPage(app, 'const t = terminalTabs.get(args[0]).term; return [t.rows, t.cols];', id);
      const tab = await app.driver.findElement(By.css('#terminal-tabs .tab'));
      const [w] = await app.run('return [innerWidth, innerHeight];');
      await app.driver
        .actions()
        .move({ origin: tab })
        .press()
        .move({ origin: tab, x: 12, y: 4 })
        .move({ origin: Origin.VIEWPORT, x: w - 20, y: 300, duration: 200 })
        .pause(150)
        .release()
        .perform();
      const moved = await app.waitFor(
        () =>
          inPage(
            app,
            `
        const t = terminalTabs.get(args[0]);
        return { paneId: t.paneId || 1, panes: [...workspaceState.panes.keys()],
          dashboard: !document.getElementById('dashboard').classList.contains('hidden') };`,
            id,
          ),
        { until: (seen) => seen.paneId !== 1, what: 'the tab in a new pane' },
      );
      assert.deepEqual(moved.panes, [1, moved.paneId]);
      assert.ok(moved.dashboard, 'pane 1 shows the dashboard once its only tab left');
      // The release here is not on the tab header, so no header click comes to clear the
      // flag: the drag itself must clear it once the release's own click has had its turn.
      await app.waitFor(() => inPage(app, 'return workspaceState.tabDragOccurred === false;'), {
        what: 'the click flag cleared after a finished drag',
      });
      await app.waitFor(() => app.run('return document.querySelectorAll(".tab-drag-ghost").length;'), {
        until: (ghosts) => ghosts === 0,
        what: 'the drag ghost removed',
      });

      // The refit runs on a later animation frame, which a loaded machine can delay: wait for
      // the columns to shrink and the size to hold still before asking the shell.
      const size = () => inPage(app, 'const t = terminalTabs.get(args[0]).term; return [t.rows, t.cols];', id);
      let last = null;
      const [after] = await app.waitFor(
        async () => {
          const seen = [await size(), last];
          last = seen[0];
          return seen;
        },
        {
          until: ([now, earlier]) => !!earlier && now[1] < before[1] && now[0] === earlier[0] && now[1] === earlier[1],
          what: `the terminal refitted narrower than ${before} and settled (its size, and 300 ms before)`,
          interval: 300,
        },
      );
      await app.driver.findElement(By.css(`.dock-pane[data-pane-id="${moved.paneId}"] .xterm`)).click();
      await typeInto(app, 'stty size\n');
      await waitForText(app, id, `${after[0]} ${after[1]}`, 'stty size reporting the new size');
    },

    'output for a hidden tab is held, capped, and written when it is shown': async (app) => {
      const first = await activeTerminal(app);
      const second = await openLocalFromTree(app);
      // The new tab opens in the pane of the active tab, so the first one is now hidden.
      assert.equal(await inPage(app, 'return terminalTabs.get(args[0]).containerEl.classList.contains("active");', first), false);
      await inPage(app, `terminalTabs.get(args[0]).term.focus();`, second);
      await typeInto(app, 'echo ready-$((1+1))\n');
      await waitForText(app, second, 'ready-2', 'the second shell');
      // Flood the hidden first tab: its shell gets the command straight through its pty, and
      // the core keeps what it prints until the tab is shown.
      const done = path.join(app.home, 'hidden-flood-done');
      await inPage(
        app,
        `
        const { invoke } = await import('/base/bridge.js');
        await invoke('write_to_server', { id: args[0], data: "head -c 3000000 /dev/zero | tr '\\\\0' x; echo; echo flood-$((40+2))-end; touch " + args[1] + "\\n" });`,
        first,
        done,
      );
      await app.waitFor(() => fs.existsSync(done), { what: 'the flood in the hidden tab to end' });
      await showCountingWrites(app, first);
      await waitForText(app, first, 'flood-42-end', 'the held output written once shown');
      const written = await writtenSinceShown(app);
      assert.ok(written <= 262144, `${written} characters written on showing the tab`);
      assert.equal(await inPage(app, 'return terminalTabs.get(args[0])._offscreenBuf;', first), null);
    },

    'a shown tab flooded faster than it can parse keeps the end of the output': async (app) => {
      // The emulator throws writes away once 50 MB wait unparsed; the tab must still end
      // with the last line and a working prompt. Nothing is skipped, so the flood takes as long
      // as the emulator needs for it.
      const id = await activeTerminal(app);
      await inPage(app, 'terminalTabs.get(args[0]).term.focus();', id);
      await typeInto(app, 'yes 0123456789abcdefghij | head -c 80000000; echo flood-$((40+2))-shown\n');
      await waitForText(app, id, 'flood-42-shown', 'the line after the flood', 170000);
      await typeInto(app, 'echo after-$((3*3))\n');
      await waitForText(app, id, 'after-9', 'the shell after the flood');
    },

    'a session that ends shows the notice and closes its tab': async (app) => {
      const ids = await inPage(app, 'return [...terminalTabs.keys()];');
      if (ids.length === 0) ids.push(await openLocalFromTree(app)); // alone: a session to end
      for (const id of ids) {
        await inPage(app, `const { activateTab } = await import('/workspace/tabs.js'); activateTab(args[0]);`, id);
        await app.waitFor(() => inPage(app, 'return terminalTabs.get(args[0]).containerEl.contains(document.activeElement);', id), {
          what: 'the shown terminal to take the keys',
        });
        await typeInto(app, 'exit\n');
        await waitForText(app, id, '[연결 종료]', 'the end-of-session notice');
        await app.waitFor(() => inPage(app, 'return !terminalTabs.has(args[0]);', id), { what: 'the tab to close' });
      }
      const end = await inPage(
        app,
        `return { panes: [...workspaceState.panes.keys()], active: state.activeTabId,
        dashboard: !document.getElementById('dashboard').classList.contains('hidden'),
        tabs: document.querySelectorAll('.tab').length };`,
      );
      assert.equal(end.tabs, 0);
      assert.equal(end.active, null);
      assert.ok(end.dashboard);
    },

    'version comparison, relative times and colours follow their tables': async (app) => {
      const r = await inPage(
        app,
        `
        const { compareVersions, relativeTime } = await import('/frame/format.js');
        const { colorWithOpacity, clampBgOpacity } = await import('/terminal/settings-values.js');
        const { esc } = await import('/base/dom.js');
        const now = Date.now();
        return {
          versions: [['1.0.8', '1.0.7.1'], ['1.0.7', '1.0.7.1'], ['1.0.7.1', '1.0.7.1'],
            ['1.0.10', '1.0.9.1'], ['1.0.x', '1.0.7.1'], ['1.0.0.2', '1.0.0.1'], ['2', '1.9'],
            [' 1 .0', '1']].map(([a, b]) => compareVersions(a, b)),
          times: [59e3, 61 * 60e3, 47 * 3600e3, -5000].map((d) => relativeTime(now - d)),
          week: relativeTime(now - 7 * 86400e3) === new Date(now - 7 * 86400e3)
            .toLocaleDateString('ko-KR', { month: 'short', day: 'numeric' }),
          colours: [colorWithOpacity('#abc', 0.5), colorWithOpacity('#1e1e2e', 1.7),
            colorWithOpacity('red', 0.3), colorWithOpacity('', 0)],
          opacity: [clampBgOpacity('x'), clampBgOpacity(-1), clampBgOpacity(undefined)],
          esc: [esc(null), esc(0), esc('&lt;<"\\'>')],
        };`,
      );
      assert.deepEqual(r.versions, [1, -1, 0, 1, -1, 1, 1, 0]);
      assert.deepEqual(r.times, ['방금', '1시간 전', '1일 전', '방금']);
      assert.ok(r.week);
      assert.deepEqual(r.colours, ['rgba(170, 187, 204, 0.5)', 'rgba(30, 30, 46, 1)', 'red', 'rgba(0, 0, 0, 0)']);
      assert.deepEqual(r.opacity, [1, 0, 1]);
      assert.deepEqual(r.esc, ['', '0', '&amp;lt;&lt;&quot;&#39;&gt;']);
    },

    'recent connections show catalogue texts as text and skip deleted servers': async (app) => {
      const keptServer = serverRecord({ name: '<img src=x onerror=alert(1)>&', host: 'h<b>', port: 2222, user: 'u<i>' });
      const goneServer = { ...keptServer, name: 'gone', host: 'example.invalid' };
      const r = await inPage(
        app,
        `
        const { invoke } = await import('/base/bridge.js');
        const { loadData } = await import('/catalogue/data.js');
        const { recordConnection, renderDashboard, loadRecent } = await import('/frame/dashboard.js');
        const [keptServer, goneServer] = args;
        // The local entry is among the recent connections (as after it was opened) when this runs alone too.
        recordConnection(state.servers.find((s) => s.host === '127.0.0.1' || s.host === 'localhost'));
        const kept = await invoke('db_add_server', { server: keptServer });
        const gone = await invoke('db_add_server', { server: goneServer });
        await loadData();
        recordConnection(state.servers.find((s) => s.id === gone.id));
        recordConnection(state.servers.find((s) => s.id === kept.id));
        await invoke('db_delete_server', { id: gone.id });
        await loadData();
        renderDashboard();
        const cards = [...document.querySelectorAll('#recent-list .recent-card')];
        const out = {
          stored: loadRecent().map((e) => e.id),
          cards: cards.map((c) => [c.querySelector('.recent-card-name').textContent,
            c.querySelector('.recent-card-addr').textContent, c.querySelector('.recent-card-icon').textContent]),
          injected: document.querySelectorAll('#recent-list img, #recent-list b, #recent-list i').length,
          clear: document.getElementById('btn-clear-recent').style.visibility,
        };
        await invoke('db_delete_server', { id: kept.id });
        await loadData();
        document.getElementById('btn-clear-recent').click();
        out.afterClear = [document.getElementById('recent-list').children.length,
          document.getElementById('recent-empty').isConnected,
          document.getElementById('btn-clear-recent').style.visibility,
          localStorage.getItem('kestrom_recent')];
        return out;`,
        keptServer,
        goneServer,
      );
      assert.equal(r.stored.length, 3, JSON.stringify(r.stored)); // the deleted one stays stored
      assert.deepEqual(r.cards.slice(0, 1), [['<img src=x onerror=alert(1)>&', 'u<i>@h<b>:2222', '🖥']]);
      assert.equal(r.cards.length, 2); // the new server and the local entry, not the deleted one
      assert.equal(r.injected, 0);
      assert.equal(r.clear, 'visible');
      assert.deepEqual(r.afterClear, [1, true, 'hidden', null]);
    },

    'stored values of the wrong shape read as absent and a tab still opens': async (app) => {
      await app.run(`
        localStorage.setItem('kestrom_recent', '{"id": 1}');
        localStorage.setItem('kestrom_settings', '{"fontSize": "huge", "cursorStyle": 7, "bgOpacity": 0.5, "extra": 1}');`);
      await app.driver.navigate().refresh();
      await app.waitForPage();
      const r = await app.waitFor(
        () =>
          inPage(
            app,
            `
        if (!window._paneResizeObserver) return false;
        const { termSettings } = await import('/terminal/appearance.js');
        return { settings: termSettings,
          empty: document.getElementById('recent-empty').isConnected,
          cards: document.querySelectorAll('.recent-card').length };`,
          ),
        { what: 'the start-up after reload' },
      );
      assert.equal(r.settings.fontSize, 13);
      assert.equal(r.settings.cursorStyle, 'block');
      assert.equal(r.settings.bgOpacity, 0.5);
      assert.equal(r.settings.extra, 1);
      assert.ok(r.empty);
      assert.equal(r.cards, 0);
      const id = await openLocalFromTree(app);
      const opened = await inPage(
        app,
        `const t = terminalTabs.get(args[0]).term;
        return [t.options.fontSize, JSON.parse(localStorage.getItem('kestrom_recent')).length];`,
        id,
      );
      assert.deepEqual(opened, [13, 1]);
      await inPage(app, `const { closeTab } = await import('/workspace/tabs.js'); closeTab(args[0]);`, id);
    },
  },
};
