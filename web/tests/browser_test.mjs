// Drives the page in headless Chromium: the sample packages, a zip of them, a zip with a zip
// inside, hostile packages (once with a worker that stops), an entry past the bound and 100 MB
// of packages. What the page shows and what it downloads are compared with the native
// corvane-scan's output on the same files;
// the page may make no request but for its own files, and its main thread may never be blocked
// for more than 200 ms. The page made one file, when given, is opened from disk on the samples
// and the zips, and may make no request at all.
//
//   node browser_test.mjs PAGE_DIR NATIVE_BUILD [ONE_FILE]
import { execFileSync, spawn } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import process from 'node:process';
import { createRequire } from 'node:module';
import { pathToFileURL } from 'node:url';

const require = createRequire(import.meta.url);
const puppeteer = require('puppeteer-core');
const fflate = require('fflate');

const [pageDir, nativeBuild, oneFile] = process.argv.slice(2);
if (!pageDir || !nativeBuild) {
  console.error('usage: node browser_test.mjs PAGE_DIR NATIVE_BUILD');
  process.exit(2);
}
const scan = path.join(nativeBuild, 'scan', 'corvane-scan');
const writeSamples = path.join(nativeBuild, 'fixtures', 'write_samples');
const makeRandom = path.join(nativeBuild, 'fixtures', 'make_random_packages');
const makeCorpus = path.join(nativeBuild, 'bench', 'make_scan_corpus');
const writeThird = path.join(nativeBuild, 'fixtures', 'write_third_samples');
const writeSplit = path.join(nativeBuild, 'fixtures', 'write_split_samples');
for (const tool of [scan, writeSamples, makeRandom, makeCorpus, writeThird, writeSplit]) {
  if (!fs.existsSync(tool)) {
    console.error(`browser_test: ${tool} is missing: build the native programs first ` +
      '(cmake --preset release && cmake --build --preset release)');
    process.exit(1);
  }
}

let passed = 0;
let failed = 0;
function check(name, ok, detail = '') {
  if (ok) {
    passed++;
    console.log(`ok   ${name}`);
  } else {
    failed++;
    console.log(`FAIL ${name}${detail ? '\n' + detail : ''}`);
  }
}

// --- The files -----------------------------------------------------------------------------

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'corvane-browser-'));
const samplesDir = path.join(work, 'samples');
execFileSync(writeSamples, [samplesDir]);
const samples = fs.readdirSync(samplesDir).sort().filter((name) => fs.statSync(path.join(samplesDir, name)).isFile());

// The later generations: third-generation packages of each version, plain and compressed, and
// split packages of the fourth and fifth, each named in both orders and one without its package.
const laterDir = path.join(work, 'later');
execFileSync(writeThird, [laterDir]);
execFileSync(writeSplit, [laterDir]);
const later = [...fs.readdirSync(laterDir).sort().filter((name) => !/\.(uasset|umap|uexp)$/.test(name)),
  'Split.uasset', 'Split.uexp', 'Level.uexp', 'Level.umap', 'Orphan.uexp'];

const hostileDir = path.join(work, 'hostile');
fs.mkdirSync(hostileDir);
execFileSync(makeRandom, [hostileDir, '60', '23']);
const hostile = fs.readdirSync(hostileDir).sort();

const zipsDir = path.join(work, 'zips');
fs.mkdirSync(zipsDir);
const sampleEntries = Object.fromEntries(samples.map((name) => [name, fs.readFileSync(path.join(samplesDir, name))]));
fs.writeFileSync(path.join(zipsDir, 'samples.zip'), fflate.zipSync(sampleEntries));
const inner = fflate.zipSync({ 'Maps/DM-Hacked.unr': sampleEntries['DM-Hacked.unr'] });
fs.writeFileSync(path.join(zipsDir, 'nested.zip'),
  fflate.zipSync({ 'readme.txt': Buffer.from('Read me first\n'), 'extras/inner.zip': inner, 'Maps/DM-Sound.unr': sampleEntries['DM-Sound.unr'] }));
// An entry past the bound, among entries under it.
fs.writeFileSync(path.join(zipsDir, 'large.zip'),
  fflate.zipSync({ 'small.unr': sampleEntries['DM-Sound.unr'], 'big.unr': Buffer.alloc(5000, 7) }));

// About 100 MB of packages shaped like a game's: the collection's tree laid flat, since the
// page names a chosen file by its name alone.
const bulkDir = path.join(work, 'bulk');
const treeDir = path.join(work, 'tree');
execFileSync(makeCorpus, ['collection', treeDir, '100']);
fs.mkdirSync(bulkDir);
for (const entry of fs.readdirSync(treeDir, { recursive: true })) {
  const from = path.join(treeDir, entry);
  if (fs.statSync(from).isFile()) fs.renameSync(from, path.join(bulkDir, path.basename(entry)));
}
const bulk = fs.readdirSync(bulkDir).sort();
const bulkBytes = bulk.reduce((sum, name) => sum + fs.statSync(path.join(bulkDir, name)).size, 0);

// What the native scanner writes for these names, run from their directory.
function nativeLines(dir, names, extra = []) {
  try {
    return execFileSync(scan, ['--deep', '--format=json', ...extra, '--', ...names], { cwd: dir, encoding: 'utf8', maxBuffer: 1 << 30 });
  } catch (failure) {
    if (typeof failure.stdout === 'string') return failure.stdout;  // exit status 1 or 2: findings
    throw failure;
  }
}

// The SHA-256 of each line the native scanner writes, for outputs too large to hold as one
// string (files of 10,000 findings each).
function nativeDigests(dir, names) {
  return new Promise((resolve, reject) => {
    const digests = [];
    let hash = crypto.createHash('sha256');
    const child = spawn(scan, ['--deep', '--format=json', '--', ...names], { cwd: dir, stdio: ['ignore', 'pipe', 'inherit'] });
    child.stdout.on('data', (chunk) => {
      let from = 0;
      for (let at = chunk.indexOf(10); at !== -1; at = chunk.indexOf(10, from)) {
        hash.update(chunk.subarray(from, at + 1));
        digests.push(hash.digest('hex'));
        hash = crypto.createHash('sha256');
        from = at + 1;
      }
      hash.update(chunk.subarray(from));
    });
    child.on('error', reject);
    child.on('close', () => resolve(digests));
  });
}

// --- The page, served from its own folder --------------------------------------------------

const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.wasm': 'application/wasm' };
const server = http.createServer((request, response) => {
  const url = new URL(request.url, 'http://localhost');
  const file = path.join(pageDir, path.normalize(decodeURIComponent(url.pathname === '/' ? '/index.html' : url.pathname)));
  if (!file.startsWith(path.resolve(pageDir)) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
    response.writeHead(404);
    response.end();
    return;
  }
  response.writeHead(200, { 'Content-Type': types[path.extname(file)] || 'application/octet-stream' });
  fs.createReadStream(file).pipe(response);
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const origin = `http://127.0.0.1:${server.address().port}`;

function findChromium() {
  if (process.env.CORVANE_CHROMIUM) return process.env.CORVANE_CHROMIUM;
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    for (const name of ['chromium', 'chromium-browser', 'google-chrome']) {
      const candidate = path.join(dir, name);
      if (fs.existsSync(candidate)) return candidate;
    }
  }
  throw new Error('no chromium on PATH (set CORVANE_CHROMIUM)');
}

const browser = await puppeteer.launch({
  executablePath: findChromium(),
  headless: true,
  args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync',
    // Chromium will not start as root without it; the page's users are not root.
    ...(process.getuid?.() === 0 ? ['--no-sandbox'] : [])],
});

const foreignRequests = [];

const ownRequest = (url) => url.startsWith(origin + '/') || url.startsWith('blob:' + origin + '/') || url.startsWith('data:');

// The page made one file asks for nothing but itself and the Blobs it makes (their origin is
// "null" when the page comes from disk).
const oneFileURL = oneFile ? pathToFileURL(path.resolve(oneFile)).href : null;
const oneFileRequest = (url) => url === oneFileURL || url.startsWith('blob:null/') || url.startsWith('data:');

async function openPage(query = '', { url = origin + '/index.html' + query, own = ownRequest, beforeLoad = null } = {}) {
  const page = await browser.newPage();
  page.on('request', (request) => {
    if (!own(request.url())) foreignRequests.push(request.url());
  });
  page.on('pageerror', (error) => check('no error on the page', false, String(error)));
  if (beforeLoad) await page.evaluateOnNewDocument(beforeLoad);
  await page.goto(url, { waitUntil: 'load' });
  // The main thread's long tasks (the browser reports those of 50 ms and more), and a heartbeat
  // whose longest gap also counts the time the system gave the page no processor.
  await page.evaluate(() => {
    window.longestTask = 0;
    new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) window.longestTask = Math.max(window.longestTask, entry.duration);
    }).observe({ type: 'longtask', buffered: true });
    window.longestGap = 0;
    let last = performance.now();
    setInterval(() => {
      const now = performance.now();
      window.longestGap = Math.max(window.longestGap, now - last);
      last = now;
    }, 10);
  });
  return page;
}

async function choose(page, dir, names, timeout = 600000) {
  const before = await page.evaluate(() => window.corvane.offered);
  const input = await page.$('#choose-files');
  await input.uploadFile(...names.map((name) => path.join(dir, name)));
  await page.waitForFunction((offered) => window.corvane.offered >= offered && window.corvane.settled,
    { timeout, polling: 50 }, before + names.length);
}

async function shownRows(page) {
  return page.$$eval('#results tbody tr.file', (rows) => rows.map((row) => ({
    path: row.cells[0].textContent.replace(/^[▸▾] /, ''),
    verdict: row.cells[1].firstChild.textContent,
    findings: row.cells[4].textContent,
  })));
}

function firstDifference(a, b) {
  const x = a.split('\n');
  const y = b.split('\n');
  for (let i = 0; i < Math.max(x.length, y.length); i++) {
    if (x[i] !== y[i]) return `line ${i + 1}:\n  page:   ${(x[i] ?? '(none)').slice(0, 400)}\n  native: ${(y[i] ?? '(none)').slice(0, 400)}`;
  }
  return '';
}

// Compares the page's JSON Lines, as shown and as downloaded, with the native scanner's.
async function compare(name, page, dir, names, extra = []) {
  const expected = nativeLines(dir, names, extra);
  const got = await page.evaluate(async () => window.corvane.jsonLines());
  check(`${name}: JSON Lines as corvane-scan writes them`, got === expected, firstDifference(got, expected));

  const lines = expected.trim().split('\n').map((line) => JSON.parse(line));
  const files = lines.filter((line) => !line.summary);
  const rows = await shownRows(page);
  const verdictText = { ok: 'OK', problem: 'problem', 'io-error': 'I/O error' };
  const same = rows.length === files.length && rows.every((row, i) =>
    row.path === files[i].path && row.verdict === verdictText[files[i].verdict] &&
    row.findings === String(files[i].findings.length) + (files[i].more ? '+' : ''));
  check(`${name}: one row per verdict, in the order given`, same,
    same ? '' : JSON.stringify({ rows: rows.slice(0, 5), files: files.slice(0, 5).map((f) => [f.path, f.verdict, f.findings.length]) }));
  return got;
}

// Run in the page before its own scripts: the first worker it makes stops, as a worker that runs
// out of memory does, right after it says it is done with its first file (its verdicts then
// still with it, and the next file in its hands), with the browser's error event.
function stopTheFirstWorker() {
  const RealWorker = window.Worker;
  let made = 0;
  window.stoppedWorkers = 0;
  window.Worker = class extends RealWorker {
    constructor(...args) {
      super(...args);
      this.toStop = made++ === 0;
      this.inHand = 0;
    }
    postMessage(message, ...rest) {
      if (message && message.file) this.inHand++;
      super.postMessage(message, ...rest);
    }
    get onmessage() {
      return super.onmessage;
    }
    set onmessage(handler) {
      super.onmessage = (event) => {
        if ('done' in event.data) this.inHand--;
        handler(event);
        if (this.toStop && 'done' in event.data) {
          this.toStop = false;
          window.stoppedWorkers++;
          window.stoppedReading = this.inHand > 0;
          this.dispatchEvent(new ErrorEvent('error', { message: 'stopped by the test' }));
        }
      };
    }
  };
}

// After a worker stopped: the file in its hands, if it had one, is unreadable with the message
// of the error; every other line is corvane-scan's, each file once and in the order given, those
// it had done checked again; the summary counts every file.
async function checkAfterAStop(page, dir, names) {
  const [stopped, reading] = await page.evaluate(() => [window.stoppedWorkers, window.stoppedReading]);
  const got = (await page.evaluate(async () => window.corvane.jsonLines())).trim().split('\n');
  const expected = nativeLines(dir, names).trim().split('\n');
  const unreadable = got.filter((line) => JSON.parse(line).text === 'stopped by the test');
  const at = unreadable.length ? got.indexOf(unreadable[0]) : -1;
  const same = got.length === expected.length &&
    got.slice(0, -1).every((line, i) => i === at ? JSON.parse(line).path === JSON.parse(expected[i]).path : line === expected[i]);
  check('a worker that stops: the files it had are checked again, the one it was reading is unreadable',
    stopped === 1 && unreadable.length === (reading ? 1 : 0) && same && JSON.parse(got.at(-1)).summary?.files === names.length,
    `stopped ${stopped} (reading a file: ${reading}), unreadable ${unreadable.length}, ${got.length} lines against ${expected.length}\n` +
    firstDifference(got.join('\n'), expected.join('\n')));
  const rows = await shownRows(page);
  check('a worker that stops: one row per file, in the order given',
    rows.length === names.length && rows.every((row, i) => row.path === names[i]));
}

async function downloaded(page) {
  const dir = fs.mkdtempSync(path.join(work, 'download-'));
  const session = await page.createCDPSession();
  await session.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: dir });
  await page.click('#download');
  for (let i = 0; i < 200; i++) {
    const done = fs.readdirSync(dir).filter((name) => !name.endsWith('.crdownload'));
    if (done.length) return fs.readFileSync(path.join(dir, done[0]), 'utf8');
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  return null;
}

try {
  {
    const page = await openPage();
    await choose(page, samplesDir, samples);
    const shown = await compare('sample packages', page, samplesDir, samples);
    check('sample packages: the download is the JSON Lines shown', (await downloaded(page)) === shown);
    await page.close();
  }
  {
    const page = await openPage();
    await choose(page, zipsDir, ['samples.zip', 'nested.zip']);
    await compare('a zip of the samples and a zip with a zip inside', page, zipsDir, ['samples.zip', 'nested.zip']);
    // Opening a row shows its findings, each with its place, value, bound and message.
    await page.click('#results tbody tr.file button');
    await page.waitForSelector('#results tbody tr.findings');
    const opened = await page.$$eval('#results tbody tr.findings tbody tr', (rows) => rows.length);
    check('an opened row shows its findings', opened > 0);
    if (process.env.CORVANE_SCREENSHOT) {
      await page.setViewport({ width: 1100, height: 760, deviceScaleFactor: 1 });
      await page.screenshot({ path: process.env.CORVANE_SCREENSHOT, fullPage: false });
    }
    await page.close();
  }
  {
    const page = await openPage();
    await choose(page, laterDir, later);
    await compare('the later generations, compressed and split packages too', page, laterDir, later);
    await page.close();
  }
  {
    const page = await openPage('?max-entry-size=4096');
    await choose(page, zipsDir, ['large.zip']);
    await compare('an entry past the bound', page, zipsDir, ['large.zip'], ['--max-entry-size=4096']);
    await page.close();
  }
  {
    const page = await openPage();
    await choose(page, hostileDir, hostile);
    await compare('hostile packages', page, hostileDir, hostile);
    await page.close();
  }
  {
    const page = await openPage('', { beforeLoad: stopTheFirstWorker });
    // A file lost with the worker would leave the run unsettled: told within a minute.
    const settled = await choose(page, hostileDir, hostile, 60000).then(() => true, () => false);
    check('a worker that stops: every file gets its verdict', settled);
    if (settled) await checkAfterAStop(page, hostileDir, hostile);
    await page.close();
  }
  {
    const page = await openPage();
    // The filters show what they say.
    await choose(page, samplesDir, samples);
    await page.select('#filter-verdict', 'ok');
    const rows = await shownRows(page);
    check('the verdict filter shows only its verdict', rows.length > 0 && rows.every((row) => row.verdict === 'OK'));
    await page.close();
  }
  {
    const page = await openPage();
    await choose(page, bulkDir, bulk);
    const { task, gap } = await page.evaluate(() => ({ task: window.longestTask, gap: window.longestGap }));
    check(`${(bulkBytes / 1e6).toFixed(0)} MB of packages: no task blocks the main thread for 200 ms ` +
      `(longest task ${task.toFixed(0)} ms; longest gap between 10 ms beats ${gap.toFixed(0)} ms)`, task < 200);
    const expected = await nativeDigests(bulkDir, bulk);
    const got = await page.evaluate(async () => {
      const digests = [];
      for (const line of window.corvane.lineBlobs()) {
        const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', await line.arrayBuffer()));
        digests.push([...digest].map((byte) => byte.toString(16).padStart(2, '0')).join(''));
      }
      return digests;
    });
    const same = got.length === expected.length && got.every((digest, i) => digest === expected[i]);
    check('100 MB of packages: JSON Lines as corvane-scan writes them (the SHA-256 of each line)', same,
      same ? '' : `${got.length} lines against ${expected.length}; first different: ${got.findIndex((d, i) => d !== expected[i])}`);
    await page.close();
  }
  if (oneFile) {
    const opened = { url: oneFileURL, own: oneFileRequest };
    {
      const page = await openPage('', opened);
      await choose(page, samplesDir, samples);
      const shown = await compare('the page as one file, opened from disk: sample packages', page, samplesDir, samples);
      check('the page as one file: the download is the JSON Lines shown', (await downloaded(page)) === shown);
      await page.close();
    }
    {
      const page = await openPage('', opened);
      await choose(page, zipsDir, ['samples.zip', 'nested.zip']);
      await compare('the page as one file, opened from disk: the zips', page, zipsDir, ['samples.zip', 'nested.zip']);
      await page.close();
    }
  }
  check('no request but for the page\'s own files', foreignRequests.length === 0, foreignRequests.slice(0, 5).join('\n'));
} finally {
  await browser.close();
  server.close();
  fs.rmSync(work, { recursive: true, force: true });
}

console.log(`${passed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
