// Times the page in headless Chromium on the install-shaped collection against corvane-scan -j 1
// on the same files, in one run (not run in CI): the page with one worker per processor but
// one, the scanner with the deep reading and JSON as the page gives them, and without. Each is
// run once to warm the page cache, then the best of three counts. The memory of the page's
// renderer process (its main thread and workers; Linux only) is sampled while it checks, and
// the browser process's, which holds the page's Blobs of JSON Lines, beside it.
//
//   node bench/page_bench.mjs [NATIVE_BUILD] [PAGE_DIR]
// NATIVE_BUILD defaults to build/release (with the benchmarks built), PAGE_DIR to build/wasm/web.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import process from 'node:process';
import { createRequire } from 'node:module';

const repo = path.resolve(path.dirname(new URL(import.meta.url).pathname), '..');
const require = createRequire(path.join(repo, 'web', 'package.json'));
const puppeteer = require('puppeteer-core');

const nativeBuild = path.resolve(process.argv[2] || path.join(repo, 'build', 'release'));
const pageDir = path.resolve(process.argv[3] || path.join(repo, 'build', 'wasm', 'web'));
const scan = path.join(nativeBuild, 'scan', 'corvane-scan');
const makeCorpus = path.join(nativeBuild, 'bench', 'make_scan_corpus');

// The collection laid flat, each file named after its place in the tree, since the page names
// a chosen file by its name alone.
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'corvane-page-bench-'));
const tree = path.join(work, 'tree');
const flat = path.join(work, 'flat');
execFileSync(makeCorpus, ['install', tree]);
fs.mkdirSync(flat);
for (const entry of fs.readdirSync(tree, { recursive: true })) {
  const from = path.join(tree, entry);
  if (fs.statSync(from).isFile()) fs.renameSync(from, path.join(flat, entry.split(path.sep).join('_')));
}
const names = fs.readdirSync(flat).sort();
const sizes = names.map((name) => fs.statSync(path.join(flat, name)).size);
const bytes = sizes.reduce((sum, size) => sum + size, 0);
const largest = Math.max(...sizes);

function best(times) {
  return Math.min(...times);
}

function timeNative(extra) {
  const times = [];
  for (let run = 0; run < 4; run++) {
    const start = process.hrtime.bigint();
    try {
      execFileSync(scan, ['-q', '-j', '1', ...extra, '--', ...names], { cwd: flat, stdio: ['ignore', 'ignore', 'ignore'] });
    } catch (failure) {
      if (failure.status === null) throw failure;  // status 1: problems among the packages
    }
    if (run > 0) times.push(Number(process.hrtime.bigint() - start) / 1e9);
  }
  return best(times);
}

const server = http.createServer((request, response) => {
  const url = new URL(request.url, 'http://localhost');
  const file = path.join(pageDir, path.normalize(url.pathname === '/' ? '/index.html' : url.pathname));
  if (!file.startsWith(pageDir) || !fs.existsSync(file)) {
    response.writeHead(404);
    response.end();
    return;
  }
  const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.wasm': 'application/wasm' };
  response.writeHead(200, { 'Content-Type': types[path.extname(file)] || 'application/octet-stream' });
  fs.createReadStream(file).pipe(response);
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const origin = `http://127.0.0.1:${server.address().port}`;

const userData = fs.mkdtempSync(path.join(work, 'profile-'));
const browser = await puppeteer.launch({
  executablePath: process.env.CORVANE_CHROMIUM || '/usr/bin/chromium',
  headless: true,
  userDataDir: userData,
  args: ['--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update',
    ...(process.getuid?.() === 0 ? ['--no-sandbox'] : [])],
});

// The resident memory of the browser's processes, by kind: the browser itself and its renderers.
function residentBytes(pid) {
  try {
    const line = fs.readFileSync(`/proc/${pid}/status`, 'utf8').split('\n').find((l) => l.startsWith('VmRSS:'));
    return line ? Number(line.split(/\s+/)[1]) * 1024 : 0;
  } catch {
    return 0;
  }
}

function renderers() {
  if (process.platform !== 'linux') return [];
  const found = [];
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const command = fs.readFileSync(`/proc/${entry}/cmdline`, 'utf8');
      if (command.includes('--type=renderer') && command.includes(`--user-data-dir=${userData}`)) found.push(Number(entry));
    } catch {
      // gone meanwhile
    }
  }
  return found;
}

const memory = { before: 0, peak: 0, browserPeak: 0 };
function sampleMemory(into) {
  const tab = renderers().reduce((sum, pid) => sum + residentBytes(pid), 0);
  into.peak = Math.max(into.peak, tab);
  into.browserPeak = Math.max(into.browserPeak, residentBytes(browser.process().pid));
  return tab;
}

async function timePage() {
  const times = [];
  for (let run = 0; run < 4; run++) {
    const page = await browser.newPage();
    await page.goto(origin + '/index.html', { waitUntil: 'load' });
    const input = await page.$('#choose-files');
    const run_memory = { peak: 0, browserPeak: 0 };
    const before = sampleMemory(run_memory);
    const sampler = setInterval(() => sampleMemory(run_memory), 25);
    const start = process.hrtime.bigint();
    await input.uploadFile(...names.map((name) => path.join(flat, name)));
    await page.waitForFunction((offered) => window.corvane.offered >= offered && window.corvane.settled,
      { timeout: 0, polling: 20 }, names.length);
    const time = Number(process.hrtime.bigint() - start) / 1e9;
    clearInterval(sampler);
    if (run > 0) {
      times.push(time);
      if (run_memory.peak - before > memory.peak - memory.before) Object.assign(memory, { before, peak: run_memory.peak });
      memory.browserPeak = Math.max(memory.browserPeak, run_memory.browserPeak);
    }
    await page.close();
  }
  return best(times);
}

try {
  const cores = os.cpus().length;
  console.log(`page benchmark on ${cores} processors (load average ${os.loadavg().map((x) => x.toFixed(2)).join(' ')})`);
  console.log(`  ${names.length} packages, ${(bytes / 1048576).toFixed(0)} MiB (the install-shaped collection)`);
  const plain = timeNative([]);
  const deep = timeNative(['--deep', '--format=json']);
  const page = await timePage();
  console.log(`  corvane-scan -j 1: ${plain.toFixed(2)} s`);
  console.log(`  corvane-scan -j 1 --deep --format=json: ${deep.toFixed(2)} s`);
  console.log(`  the page, ${Math.max(1, cores - 1)} workers: ${page.toFixed(2)} s; ` +
    `${(page / plain).toFixed(2)} x corvane-scan -j 1, ${(page / deep).toFixed(2)} x with --deep`);
  const mib = (n) => (n / 1048576).toFixed(0) + ' MiB';
  if (memory.peak) {
    console.log(`  the page's renderer: ${mib(memory.before)} before the files are chosen, at most ${mib(memory.peak)} ` +
      `while they are checked (+${mib(memory.peak - memory.before)}; the largest file ${(largest / 1048576).toFixed(1)} MiB); ` +
      `the browser process at most ${mib(memory.browserPeak)}`);
  }
  console.log(`  load average after: ${os.loadavg().map((x) => x.toFixed(2)).join(' ')}`);
} finally {
  await browser.close();
  server.close();
  fs.rmSync(work, { recursive: true, force: true });
}
