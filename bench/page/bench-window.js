// What the page benchmarks share: the program started in a window of one fixed size (so that
// terminals, lists and the graph measure the same in every run), and the machine's load.
'use strict';

const fs = require('node:fs');
const { startApp } = require('../../tests/e2e/harness');

// The program in a 1280 x 900 window (a window manager that refuses the size leaves it as is).
async function startBenchWindow() {
  const app = await startApp();
  await app.driver
    .manage()
    .window()
    .setRect({ width: 1280, height: 900 })
    .catch(() => {});
  return app;
}

// The 1, 5 and 15 minute load averages: the machine may be shared.
const loadAverage = () => fs.readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');

module.exports = { startBenchWindow, loadAverage };
