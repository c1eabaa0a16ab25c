// Start-up and invoke figures of the real program, measured in one run through WebDriver:
// the median time from launching the program to the page's first successful invoke (over
// several launches), and the median invoke round trip over 1000 sequential calls.
'use strict';

const { startApp, sleep } = require('../tests/e2e/harness');

const LAUNCHES = Number(process.env.BENCH_LAUNCHES || 5);
const CALLS = 1000;
const BATCH = 10; // WebKit's clock is about 1 ms coarse: time batches, not single calls

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};

async function firstInvoke() {
  const started = process.hrtime.bigint();
  const app = await startApp({ noWait: true });
  const session = Number(process.hrtime.bigint() - started) / 1e6;
  try {
    for (;;) {
      try {
        const reply = await app.invoke('app_build_version', {});
        if (reply.ok) break;
      } catch (_) {
        /* the page is not there yet */
      }
      await sleep(2);
    }
    const ms = Number(process.hrtime.bigint() - started) / 1e6;
    return { ms, session, app };
  } catch (e) {
    await app.close();
    throw e;
  }
}

async function roundTrips(app) {
  return app.runAsync(
    `
    const [calls, batch, done] = arguments;
    (async () => {
      const perCall = [];
      const t0 = performance.now();
      for (let i = 0; i < calls; i += batch) {
        const b0 = performance.now();
        for (let j = 0; j < batch; j++) await window.__SHELL__.invoke('app_build_version', {});
        perCall.push((performance.now() - b0) / batch);
      }
      done({ perCall, total: performance.now() - t0 });
    })().catch((e) => done({ error: String(e) }));`,
    CALLS,
    BATCH,
  );
}

(async () => {
  const starts = [];
  const sessions = [];
  let trips;
  for (let i = 0; i < LAUNCHES; i++) {
    const { ms, session, app } = await firstInvoke();
    starts.push(ms);
    sessions.push(session);
    try {
      if (i === LAUNCHES - 1) trips = await roundTrips(app);
    } finally {
      await app.close();
    }
  }
  if (!trips || trips.error) throw new Error(`round trips failed: ${trips && trips.error}`);
  console.log(
    `start to first successful invoke: median ${median(starts).toFixed(0)} ms ` +
      `over ${LAUNCHES} launches (min ${Math.min(...starts).toFixed(0)}, ` +
      `max ${Math.max(...starts).toFixed(0)}; includes WebDriver session set-up, ` +
      `median ${median(sessions).toFixed(0)} ms until the session existed)`,
  );
  console.log(
    `invoke round trip: median ${(median(trips.perCall) * 1000).toFixed(0)} us ` +
      `over ${CALLS} sequential calls (mean ${((trips.total / CALLS) * 1000).toFixed(0)} us)`,
  );
})().catch((e) => {
  console.error(`bench/startup: ${e.message}`);
  process.exit(1);
});
