// The window shell end to end: the page loads from our origin, commands and events cross the
// bridge, and the page's grant holds (refused operations, opener scope, navigation).
'use strict';

const { assert, sleep, Skip } = require('./harness');

const OWN_ORIGIN = 'skelvane://localhost/';

module.exports = {
  tests: {
    'the page loads from the embedded origin': async (app) => {
      const href = await app.run('return location.href;');
      assert.equal(href, `${OWN_ORIGIN}index.html`);
      const info = await app.run(`return {
        secure: window.isSecureContext,
        shell: typeof window.__SHELL__.invoke === 'function' &&
               typeof window.__SHELL__.listen === 'function',
        bodyChildren: document.body ? document.body.children.length : 0,
      };`);
      assert.equal(info.secure, true);
      assert.equal(info.shell, true);
      assert.ok(info.bodyChildren > 0, 'the document has content');
      const title = await app.invoke('shell:window|title');
      assert.deepEqual(title, { ok: true, value: 'Skelvane 1.0.7' });
      await app.screenshot('shell-page-loaded');
    },

    'app_build_version answers the four-part version': async (app) => {
      assert.deepEqual(await app.invoke('app_build_version', {}), { ok: true, value: '1.0.7.1' });
    },

    'an unknown command rejects with its text, not an Error': async (app) => {
      const reply = await app.invoke('nope', {});
      assert.deepEqual(reply, { ok: false, error: 'Command nope not found', isError: false });
    },

    'a bad argument is rejected with the bridge text': async (app) => {
      const reply = await app.invoke('set_window_transparency', { opacity: 'x' });
      assert.equal(reply.ok, false);
      assert.equal(typeof reply.error, 'string');
      assert.match(reply.error, /^invalid args `opacity` for command `set_window_transparency`: /);
    },

    'events emitted from a worker thread reach a page listener in order': async (app) => {
      const probe = await app.invoke('shell:test|emit_from_thread', { event: 'probe', count: 0 });
      if (!probe.ok) throw new Skip(`not a test build: ${probe.error}`);
      const got = await app.runAsync(`
        const done = arguments[arguments.length - 1];
        const seen = [];
        const stop = window.__SHELL__.listen('e2e-thread-event', (e) => {
          seen.push(e.payload.seq);
          if (seen.length === 500) { stop(); done({ seen, thread: e.payload.thread, name: e.event }); }
        });
        window.__SHELL__.invoke('shell:test|emit_from_thread', { event: 'e2e-thread-event', count: 500 })
          .catch((err) => done({ error: err }));`);
      assert.equal(got.error, undefined);
      assert.equal(got.name, 'e2e-thread-event');
      assert.equal(got.thread, 'worker');
      assert.deepEqual(got.seen, Array.from({ length: 500 }, (_, i) => i));
      // After unlisten the handler gets nothing more.
      const after = await app.runAsync(`
        const done = arguments[arguments.length - 1];
        let count = 0;
        const stop = window.__SHELL__.listen('e2e-late', () => { count++; });
        stop();
        window.__SHELL__.invoke('shell:test|emit_from_thread', { event: 'e2e-late', count: 5 })
          .then(() => setTimeout(() => done(count), 300));`);
      assert.equal(after, 0);
    },

    'built-in operations outside the grant are refused': async (app) => {
      const cases = ['window|set_title', 'window|close', 'window|set_size', 'opener|open_path',
                     'dialog|confirm', 'made|up'];
      for (const op of cases) {
        const reply = await app.invoke(`shell:${op}`, { title: 'x', path: '/' });
        assert.equal(reply.ok, false, op);
        assert.equal(typeof reply.error, 'string', op);
        assert.ok(reply.error.includes(op), `the refusal names ${op}: ${reply.error}`);
      }
      // The page's own retitle request is refused; the window keeps its title.
      const set = await app.runAsync(`
        const done = arguments[arguments.length - 1];
        window.__SHELL__.window.setTitle('changed').then(() => done('resolved'), (e) => done(e));`);
      assert.match(set, /window\|set_title/);
      assert.deepEqual(await app.invoke('shell:window|title'), { ok: true, value: 'Skelvane 1.0.7' });
      // Granted queries run.
      const focused = await app.invoke('shell:window|is_focused');
      assert.equal(focused.ok, true);
      assert.equal(typeof focused.value, 'boolean');
    },

    'openUrl refuses addresses outside the scope': async (app) => {
      for (const url of ['file:///etc/passwd', 'ftp://127.0.0.1/', 'HTTPS://127.0.0.1/',
                         '127.0.0.1', 'javascript:alert(1)']) {
        const reply = await app.runAsync(`
          const [url, done] = arguments;
          window.__SHELL__.openUrl(url).then(() => done({ ok: true }), (e) => done({ ok: false, e }));`,
        url);
        assert.equal(reply.ok, false, url);
        assert.ok(String(reply.e).includes(url), `the refusal names the address: ${reply.e}`);
      }
    },

    'navigation and new windows away from our origin are refused': async (app) => {
      await app.run('window.__e2eMarker = 42; location.href = "http://127.0.0.1:9/elsewhere";');
      await sleep(700);
      assert.equal(await app.run('return location.href;'), `${OWN_ORIGIN}index.html`);
      assert.equal(await app.run('return window.__e2eMarker;'), 42, 'the document was not replaced');
      const opened = await app.run('return window.open("http://127.0.0.1:9/popup") === null;');
      assert.equal(opened, true);
      // Our own origin still answers after the refused attempts.
      assert.deepEqual(await app.invoke('app_build_version', {}), { ok: true, value: '1.0.7.1' });
    },

    'page files are served by path rules': async (app) => {
      const got = await app.runAsync(`
        const done = arguments[arguments.length - 1];
        Promise.all(['/', '/index.html/', '/no/such/file'].map((p) =>
          fetch(p).then((r) => r.text().then((t) => ({ status: r.status, type: r.headers.get('content-type'), len: t.length })))))
          .then(done, (e) => done({ error: String(e) }));`);
      assert.equal(got.error, undefined);
      const [root, slash, missing] = got;
      assert.equal(root.status, 200);
      assert.match(root.type, /^text\/html/);
      assert.equal(slash.len, root.len);
      assert.equal(missing.len, root.len, 'a missing file falls back to the document');
    },
  },
};
