// The tab registry with a second kind beside terminal tabs, in the real window: a small probe
// kind registers itself the way a new kind does, and activation, moves, closing a pane, closing
// a tab, the tab menu and the tree's status dots must treat both kinds without naming either.
// Real drags of tab headers: a drag takes the focus from the text field that had it, and quick
// drags onto another bar each drop.
'use strict';

const { assert, sleep } = require('./harness');
const { handDrag, xdotool } = require('./desktop-drag');

// Waits for a tab drag's ghost to go: the drag has ended.
const ghostGone = (app) => app.waitFor(() => app.run("return !document.querySelector('.tab-drag-ghost');"), { what: 'the drag to end' });

// Runs an async body in the page with the page's own modules and a probe kind at hand.
async function inPage(app, body, ...args) {
  const r = await app.runAsync(
    `
    const done = arguments[arguments.length - 1];
    const args = Array.prototype.slice.call(arguments, 0, -1);
    (async () => {
      const { state } = await import('/base/state.js');
      const { terminalTabs, terminalState } = await import('/terminal/tab-state.js');
      const { workspaceState } = await import('/workspace/pane-state.js');
      const tabs = await import('/workspace/tabs.js');
      const panes = await import('/workspace/panes.js');
      const { wireTabButton } = await import('/workspace/tab-drag.js');
      const { openTab } = await import('/terminal/tabs.js');
      ${body}
    })().then((value) => done({ ok: true, value }), (e) => done({ ok: false, error: String((e && e.stack) || e) }));`,
    ...args,
  );
  if (!r.ok) throw new Error(`in the page: ${r.error}`);
  return r.value;
}

// A probe tab is a header and an empty content; its kind records every move it is told of.
const PROBE_KIND = `
  if (!window.__probes) {
    const probes = new Map();
    const paneOf = (r) => r.paneId || 1;
    const mark = (r, on) => { r.tabEl.classList.toggle('active', on); r.containerEl.classList.toggle('active', on); };
    tabs.registerTabKind('probe', {
      owns: (key) => probes.get(key),
      tabs: () => probes.entries(),
      activate: (key) => {
        const shown = probes.get(key);
        for (const r of probes.values()) if (paneOf(r) === paneOf(shown)) mark(r, r === shown);
      },
      deactivate: (paneId) => { for (const r of probes.values()) if (paneOf(r) === paneId) mark(r, false); },
      close: (key) => {
        const r = probes.get(key);
        r.tabEl.remove(); r.containerEl.remove(); probes.delete(key);
        if (state.activeTabId === key) { state.activeTabId = null; tabs.showPlaceholder(paneOf(r)); }
      },
      move: (key, paneId, activated) => probes.get(key).moves.push([paneId, activated]),
    });
    window.__probes = probes;
    window.__openProbe = (key, paneId) => {
      const pane = workspaceState.panes.get(paneId);
      const tabEl = document.createElement('div');
      tabEl.className = 'tab probe-tab';
      tabEl.dataset.key = key;
      tabEl.innerHTML = tabs.buildTabMarkup({ prefixIcon: '?', prefixText: 'probe', title: key });
      wireTabButton(tabEl, key);
      pane.tabBarEl.appendChild(tabEl);
      const containerEl = document.createElement('div');
      pane.containerEl.appendChild(containerEl);
      probes.set(key, { tabEl, containerEl, paneId, moves: [] });
      tabs.activateTab(key);
      tabs.hidePlaceholder(paneId);
    };
  }
  const local = state.servers.find((s) => s.host === '127.0.0.1' || s.host === 'localhost');
  const active = (key) => tabs.tabRecord(key).tabEl.classList.contains('active');
  const row = () => document.querySelector('.tree-item[data-server-id="' + local.id + '"]').classList;
  const barKeys = (paneId) => [...workspaceState.panes.get(paneId).tabBarEl.querySelectorAll('.tab')]
    .map((t) => t.dataset.key || 'terminal');
`;

// The first test's steps: a terminal and two probes moved through new panes, the probes' panes
// closed or left; they end with pane 1 holding p:1, pane 3 holding p:2 and the active terminal.
// Answers what each step showed.
const SHARED_PANES = `
        const out = {};
        await openTab(local);
        const term = terminalState.sessionCounter;
        window.__openProbe('p:1', 1);
        out.probeOverTerminal = [state.activeTabId, active('p:1'), active(term),
          terminalTabs.get(term).containerEl.classList.contains('active'), row().contains('active'), row().contains('connected')];

        const two = panes.createPane();
        panes.moveTabToPane(term, two);
        out.afterMove = [state.activeTabId, active(term), active('p:1'), row().contains('active')];
        window.__openProbe('p:2', two);
        out.secondProbe = [active('p:2'), active(term), active('p:1')];

        panes.destroyPane(two);
        out.closedPane = [[...workspaceState.panes.keys()], barKeys(1), state.activeTabId, active('p:2'), active('p:1'),
          active(term), terminalTabs.get(term).term.options.cursorBlink, [...window.__probes.get('p:2').moves]];

        // A pane a tab leaves shows its last tab of the first kind that has one there.
        const three = panes.createPane();
        panes.moveTabToPane('p:2', three);
        out.settled = [state.activeTabId, active('p:2'), tabs.tabPaneOf('p:2'),
          terminalTabs.get(term).containerEl.classList.contains('active'), active('p:1')];
        panes.moveTabToPane(term, three);
        out.settledToProbe = [state.activeTabId === term, tabs.tabPaneOf(term), active('p:1'), active('p:2')];
        return out;
`;

// Waits until the page has started (its panes and their resize observer are in place).
const startedUp = (app) => app.waitFor(() => app.run('return !!window._paneResizeObserver;'), { what: 'the start-up' });

module.exports = {
  tests: {
    'a second kind shares the panes: activation, moves and closing a pane go through the registry': async (app) => {
      await startedUp(app);
      const r = await inPage(
        app,
        `${PROBE_KIND}
        ${SHARED_PANES}`,
      );
      assert.deepEqual(
        r.probeOverTerminal,
        ['p:1', true, false, false, false, true],
        'the probe is shown over the terminal; the dot is connected but not active',
      );
      assert.deepEqual(r.afterMove, [1, true, true, true], 'the moved terminal is active in its pane, the probe still shown in pane 1');
      assert.deepEqual(r.secondProbe, [true, false, true], 'activation unmarks the other kind in its own pane only');
      assert.deepEqual(
        r.closedPane.slice(0, 3),
        [[1], ['p:1', 'terminal', 'p:2'], 'p:2'],
        'terminal tabs first, then the probes, at the end of pane 1; the active probe stays active',
      );
      assert.deepEqual(r.closedPane.slice(3), [true, false, false, false, [[1, false]]]);
      assert.deepEqual(r.settled, ['p:2', true, 3, true, false], 'pane 1 shows its terminal, not the older probe');
      assert.deepEqual(r.settledToProbe, [true, 3, true, false], 'then the probe, as no terminal is left');
    },

    'closing tabs falls back across kinds, and only kinds with the pane menu get it': async (app) => {
      await startedUp(app);
      // Alone, the first test's steps come first.
      await inPage(app, `${PROBE_KIND} if (!window.__probes.has('p:1')) { ${SHARED_PANES} }`);
      const r = await inPage(
        app,
        `${PROBE_KIND}
        const out = {};
        // From the first test: pane 1 holds p:1, pane 3 holds p:2 and the active terminal.
        const term = state.activeTabId;
        tabs.closeTab(term);
        out.afterTerminal = [state.activeTabId, tabs.tabPaneOf('p:2'),
          workspaceState.panes.get(3).placeholderEl.style.display, row().contains('connected')];

        await openTab(local);
        const again = terminalState.sessionCounter;
        const rightPress = (el) => el.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, button: 2, clientX: 50, clientY: 20 }));
        const menuShown = () => !document.getElementById('tab-ctx-menu').classList.contains('hidden');
        rightPress(tabs.tabRecord('p:1').tabEl.querySelector('.tab-title'));
        out.probeMenu = menuShown();
        rightPress(terminalTabs.get(again).tabEl.querySelector('.tab-title'));
        out.terminalMenu = [menuShown(), workspaceState.tabCtxTarget === again,
          [...document.querySelectorAll('#tab-ctx-menu .ctx-dynamic')].map((n) => n.textContent)];
        document.body.click();
        tabs.closeTab(again);
        tabs.closeTab('p:1');
        tabs.closeTab('p:2');
        out.end = [state.activeTabId, document.querySelectorAll('.tab').length,
          !document.getElementById('dashboard').classList.contains('hidden'), [...workspaceState.panes.keys()]];
        return out;`,
      );
      assert.deepEqual(
        r.afterTerminal,
        ['p:1', 3, '', false],
        'with no terminal in pane 1 the first tab of another kind is shown; the pane it left shows its placeholder',
      );
      assert.equal(r.probeMenu, false, 'a kind without the pane menu gets none');
      assert.deepEqual(r.terminalMenu, [true, true, ['↔ 패널 3로 이동', '+ 오른쪽 새 패널로 이동', '+ 아래 새 패널로 이동']]);
      assert.deepEqual(r.end.slice(1), [0, true, [1, 3]]);
    },

    "a full tab bar scrolls under the real pointer and never covers the pane's own buttons": async (app) => {
      await startedUp(app);
      // Where each pane button is drawn while its bar is empty, and whether the bar's active tab
      // lies wholly inside the bar's visible part.
      const buttonAt = (css) =>
        inPage(
          app,
          `const r = document.querySelector(args[0]).getBoundingClientRect();
        return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];`,
          css,
        );
      const bar = (paneId) =>
        inPage(
          app,
          `${PROBE_KIND}
        const b = workspaceState.panes.get(args[0]).tabBarEl;
        const shown = b.getBoundingClientRect();
        const t = b.querySelector('.tab.active').getBoundingClientRect();
        return { scroll: b.scrollLeft, full: b.scrollWidth > 2 * b.clientWidth,
          activeShown: t.left >= shown.left && t.right <= shown.right, tabs: window.__probes.size };`,
          paneId,
        );
      const fill = (paneId, from) =>
        inPage(
          app,
          `${PROBE_KIND}
        for (let i = 0; i < 12; i++) window.__openProbe('f:' + (args[1] + i), args[0]);`,
          paneId,
          from,
        );
      const click = ([x, y]) => {
        xdotool('mousemove', x, y);
        xdotool('click', 1);
      };

      const split = await buttonAt('#btn-split-pane');
      const two = await inPage(app, 'return panes.createPane();');
      const close = await buttonAt(`#dock-pane-${two} .pane-close-btn`);
      await fill(two, 0);
      const filled = await bar(two);
      assert.deepEqual([filled.full, filled.activeShown, filled.tabs], [true, true, 12], 'the newest tab is scrolled into view');
      assert.ok(filled.scroll > 0);
      click(close);
      await app.waitFor(() => inPage(app, 'return !workspaceState.panes.has(args[0]);', two), { what: 'the click on ✕ to close the pane' });
      assert.equal((await bar(1)).tabs, 12, 'no tab was closed: all of them moved to pane 1');

      // A plain wheel scrolls pane 1's bar back; activating its first tab brings that one into view.
      await fill(1, 12);
      const end = await bar(1);
      assert.equal(end.activeShown, true);
      xdotool('mousemove', 700, 18);
      await app.waitFor(
        async () => {
          xdotool('click', 4);
          return (await bar(1)).scroll < end.scroll;
        },
        { interval: 300, what: 'the wheel to scroll the bar' },
      );
      await inPage(app, `${PROBE_KIND} tabs.activateTab('f:0');`);
      assert.equal((await bar(1)).activeShown, true);
      await inPage(app, `${PROBE_KIND} tabs.activateTab('f:23');`);
      assert.equal((await bar(1)).scroll, end.scroll);
      const shownPanes = await inPage(app, 'return workspaceState.panes.size;');
      click(split);
      const third = await app.waitFor(
        () => inPage(app, 'return workspaceState.panes.size > args[0] && Math.max(...workspaceState.panes.keys());', shownPanes),
        { what: 'the click on ⊞ to add a pane' },
      );
      await inPage(
        app,
        `${PROBE_KIND}
        for (const key of [...window.__probes.keys()]) tabs.closeTab(key);
        for (const id of [...workspaceState.panes.keys()]) if (id !== 1) panes.destroyPane(id);`,
      );
      assert.ok(third > two);
    },

    'a tab drag takes the focus from a text field, and the field gets no key after it': async (app) => {
      await startedUp(app);
      const at = await inPage(
        app,
        `${PROBE_KIND}
        const two = panes.createPane();
        window.__openProbe('d:1', two);
        (await import('/catalogue/list-tabs.js')).openServerListTab();
        await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
        window.__keys = [];
        document.addEventListener('keydown', (e) => window.__keys.push([e.key, document.activeElement?.id || '']), true);
        const centre = (e) => { const r = e.getBoundingClientRect(); return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)]; };
        return { field: centre(document.getElementById('slp-search')), head: centre(window.__probes.get('d:1').tabEl) };`,
      );
      xdotool('mousemove', ...at.field);
      xdotool('click', 1);
      await app.waitFor(() => app.run("return document.activeElement?.id === 'slp-search';"), {
        what: 'the search field focused by a click',
      });
      // A tab of the other pane dragged down into the top of its pane, where a release moves
      // nothing, and let go there.
      const [x, y] = at.head;
      xdotool('mousemove', x, y);
      xdotool('mousedown', 1);
      for (let i = 1; i <= 10; i++) {
        xdotool('mousemove', x + 2 * i, y + 8 * i);
        await sleep(40);
      }
      await app.waitFor(() => app.run("return !!document.querySelector('.tab-drag-ghost');"), { what: 'the drag to begin' });
      xdotool('mouseup', 1);
      await ghostGone(app);
      xdotool('type', 'q');
      const keys = await app.waitFor(() => app.run("return window.__keys.some(([key]) => key === 'q') && window.__keys;"), {
        what: 'the key typed after the drag',
      });
      const field = await app.run("const f = document.getElementById('slp-search'); return [document.activeElement === f, f.value];");
      assert.deepEqual(field, [false, ''], `focused and value of the search field after the drag; keys seen ${JSON.stringify(keys)}`);
      await inPage(
        app,
        `${PROBE_KIND}
        tabs.closeTab('d:1');
        (await import('/catalogue/list-tabs.js')).closeServerListTab();
        for (const id of [...workspaceState.panes.keys()]) if (id !== 1) panes.destroyPane(id);`,
      );
    },

    'quick real drags from a full bar onto the empty end of a lower bar: each drops, and its ghost goes': async (app) => {
      await startedUp(app);
      const rect = (r) => [Math.round(r.left), Math.round(r.right), Math.round((r.top + r.bottom) / 2)];
      const setUp = await inPage(
        app,
        `${PROBE_KIND}
        while (tabs.openTabs(1).length < 14) await openTab(local);
        const two = panes.createPaneBelow(1);
        await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
        const lower = workspaceState.panes.get(two).tabBarEl.getBoundingClientRect();
        return { two, end: [Math.round(lower.right - 60), Math.round((lower.top + lower.bottom) / 2)] };`,
      );
      // A bar's visible part [left, right, middle y] and its headers in bar order, with their keys.
      const barOf = (paneId) =>
        inPage(
          app,
          `const b = workspaceState.panes.get(args[0]).tabBarEl;
          const r = (e) => { const x = e.getBoundingClientRect(); return [x.left, x.right, x.top, x.bottom]; };
          const keyOf = (t) => tabs.openTabs().find((o) => o.record.tabEl === t).key;
          return { bar: r(b), heads: [...b.querySelectorAll('.tab')].map((t) => [keyOf(t), ...r(t)]) };`,
          paneId,
        ).then(({ bar, heads }) => ({
          bar: rect({ left: bar[0], right: bar[1], top: bar[2], bottom: bar[3] }),
          heads: heads.map(([key, left, right, top, bottom]) => ({ key, at: rect({ left, right, top, bottom }) })),
        }));
      const shownHeads = ({ bar: [left, right], heads }) => heads.filter(({ at }) => at[1] > left + 4 && at[0] < right - 4);

      // A press between two headers, missing both, dragged down over the pane selects text there
      // (a terminal's hidden drop hint); the drags below start within that selection.
      const first = shownHeads(await barOf(1));
      await handDrag([first[1].at[1] + 4, first[1].at[2]], [first[1].at[1] - 100, 300]);
      await sleep(700);

      const dragged = [];
      for (let k = 0; k < 4; k++) {
        if (k === 1) {
          // A header scrolled half out of the bar's left end.
          await inPage(
            app,
            `const b = workspaceState.panes.get(1).tabBarEl;
            const r = b.querySelectorAll('.tab')[4].getBoundingClientRect();
            b.scrollLeft += r.left + r.width / 2 - b.getBoundingClientRect().left;`,
          );
        }
        const one = await barOf(1);
        const shown = shownHeads(one);
        const head = k === 1 ? shown[0] : shown[k === 3 ? shown.length - 2 : 1];
        const x = k === 1 ? one.bar[0] + 10 : head.at[0] + 20;
        if (k === 1) assert.ok(head.at[0] < one.bar[0] - 20, 'the header pressed is partly scrolled out');
        dragged.push(head.key);
        await handDrag([x, head.at[2]], setUp.end);
        await ghostGone(app);
        await sleep(700);
      }
      const after = (await barOf(setUp.two)).heads.map((h) => h.key);
      assert.deepEqual(after, dragged, 'every drag dropped its tab at the end of the lower bar, in order');
      await inPage(
        app,
        `for (const { key } of tabs.openTabs()) tabs.closeTab(key);
        for (const id of [...workspaceState.panes.keys()]) if (id !== 1) panes.destroyPane(id);`,
      );
    },

    'a drop at the right edge with four columns open goes into the pane under the pointer, and no pane leaves the window': async (app) => {
      await startedUp(app);
      const [a, b] = await inPage(
        app,
        `${PROBE_KIND}
        for (const { key } of tabs.openTabs()) tabs.closeTab(key);
        await openTab(local);
        await openTab(local);
        return [...terminalTabs.keys()];`,
      );
      const place = () =>
        inPage(
          app,
          `const area = document.getElementById('pane-area').getBoundingClientRect();
          const split = document.getElementById('btn-split-pane').getBoundingClientRect();
          const docks = [...workspaceState.panes.values()].map((p) => p.dockEl.getBoundingClientRect());
          return { area: [area.left, area.right, area.top, area.bottom], split: [split.left + split.width / 2, split.top + split.height / 2],
            outside: docks.filter((d) => d.left < 0 || d.right > window.innerWidth || d.bottom > window.innerHeight).length,
            panes: workspaceState.panes.size, columns: workspaceState.columns.size,
            paneOf: Object.fromEntries([...terminalTabs].map(([id, t]) => [id, t.paneId || 1])) };`,
        );
      const header = (id) =>
        inPage(app, 'const r = terminalTabs.get(args[0]).tabEl.getBoundingClientRect(); return [r.left + 20, (r.top + r.bottom) / 2];', id);
      const click = ([x, y]) => {
        xdotool('mousemove', Math.round(x), Math.round(y));
        xdotool('click', 1);
      };
      const drag = async (from, to) => {
        await handDrag(from, to);
        await ghostGone(app);
        await sleep(300);
      };

      // Two more columns by the split button, a fourth by a drop at the right edge: all fit.
      const start = await place();
      click(start.split);
      await app.waitFor(async () => (await place()).columns === 2, { what: 'the first click on ⊞' });
      click(start.split);
      await app.waitFor(async () => (await place()).columns === 3, { what: 'the second click on ⊞' });
      const edge = (p) => [p.area[1] - 10, (p.area[2] + p.area[3]) / 2];
      await drag(await header(b), edge(await place()));
      const four = await place();
      assert.deepEqual([four.columns, four.outside], [4, 0], 'a fourth column fits');
      assert.ok(four.area[1] - four.area[0] < 5 * 200 + 4 * 4, 'a fifth column of 200 px cannot fit here');

      // The other tab dropped at the right edge joins the pane under the pointer.
      await drag(await header(a), edge(four));
      const after = await place();
      assert.deepEqual([after.columns, after.panes, after.outside], [4, 4, 0], 'no fifth column, no pane outside the window');
      assert.equal(after.paneOf[b], after.paneOf[a], 'the tab went into the pane under the pointer');
      // The split button and the tab menu make no column that cannot fit either.
      click(after.split);
      await sleep(500);
      assert.deepEqual([(await place()).columns, (await place()).outside], [4, 0]);
      const menu = await inPage(
        app,
        `panes.showTabCtxMenu(10, 10, args[0]);
        const items = [...document.querySelectorAll('#tab-ctx-menu .ctx-dynamic')].map((e) => e.textContent);
        panes.hideTabCtxMenu();
        return items;`,
        a,
      );
      assert.ok(!menu.includes('+ 오른쪽 새 패널로 이동'), menu.join(', '));
      await inPage(
        app,
        `for (const { key } of tabs.openTabs()) tabs.closeTab(key);
        for (const id of [...workspaceState.panes.keys()]) if (id !== 1) panes.destroyPane(id);`,
      );
    },

    'a column full of panes: a drop at the bottom edge goes into the pane under the pointer': async (app) => {
      await startedUp(app);
      const r = await inPage(
        app,
        `${PROBE_KIND}
        for (const { key } of tabs.openTabs()) tabs.closeTab(key);
        await openTab(local);
        await openTab(local);
        let made = 0;
        while (panes.createPaneBelow(1) !== null) if (++made > 50) break;
        await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
        const docks = [...workspaceState.panes.values()].map((p) => p.dockEl.getBoundingClientRect());
        const last = [...workspaceState.panes.keys()].pop();
        const area = document.getElementById('pane-area').getBoundingClientRect();
        const head = terminalTabs.get(state.activeTabId).tabEl.getBoundingClientRect();
        return { made, last, dragged: state.activeTabId, outside: docks.filter((d) => d.bottom > window.innerHeight + 0.5).length,
          from: [head.left + 20, (head.top + head.bottom) / 2], to: [(area.left + area.right) / 2, area.bottom - 10] };`,
      );
      assert.ok(r.made > 1 && r.made < 50, 'panes were made until the column was full');
      assert.equal(r.outside, 0, 'no pane below the window');
      await handDrag(r.from, r.to);
      await ghostGone(app);
      const after = await inPage(
        app,
        `const docks = [...workspaceState.panes.values()].map((p) => p.dockEl.getBoundingClientRect());
        return { panes: workspaceState.panes.size, pane: terminalTabs.get(args[0]).paneId || 1,
          outside: docks.filter((d) => d.bottom > window.innerHeight + 0.5).length };`,
        r.dragged,
      );
      assert.deepEqual(after, { panes: r.made + 1, pane: r.last, outside: 0 });
      await inPage(
        app,
        `for (const { key } of tabs.openTabs()) tabs.closeTab(key);
        for (const id of [...workspaceState.panes.keys()]) if (id !== 1) panes.destroyPane(id);`,
      );
    },
  },
};
