// A worker of the page: reads the files it is handed, opens zips, and checks every package
// with the readings compiled to WebAssembly. Nothing is sent anywhere: the bytes stay here.
'use strict';

// Served, the worker loads the zip reader and the readings' loader from beside it; in the page
// made one file, both come before this script in the worker's own source.
if (typeof createCorvane === 'undefined') importScripts('vendor/fflate.js', 'corvane.js');

// The page compiles the readings once and hands each worker the compiled module in its first
// message; without one, the worker loads them itself.
let ready = null;
function start(compiled) {
  const options = !compiled ? {} : {
    instantiateWasm(imports, done) {
      WebAssembly.instantiate(compiled, imports).then((instance) => done(instance, compiled), (failure) => {
        setTimeout(() => {
          throw failure;
        });
      });
      return {};
    },
  };
  ready = createCorvane(options).then(prepare);
}

function prepare(module) {
  // The file being checked, read where the reading asks (see corvane_web.cpp). Each read of a
  // file costs the browser a round trip of a millisecond or more, so a read takes a window of at
  // least 64 KiB and the reads after it are served from the window. The reading asks for the
  // tables, not the objects' data: a larger window costs as much time in bytes as it saves in
  // reads, and each read leaves its bytes for the collector.
  const reader = new FileReaderSync();
  const window = 64 * 1024;
  let kept = null;
  let keptAt = 0;
  module.readChosenFile = (position, destination, n) => {
    try {
      const file = module.chosenFile;
      if (!kept || kept.file !== file || position < keptAt || position + n > keptAt + kept.bytes.length) {
        const end = Math.min(file.size, position + Math.max(n, window));
        // A read of the whole file takes no slice: each slice is a Blob the browser registers.
        const part = position === 0 && end === file.size ? file : file.slice(position, end);
        kept = { file, bytes: new Uint8Array(reader.readAsArrayBuffer(part)) };
        keptAt = position;
      }
      const from = position - keptAt;
      const bytes = kept.bytes.subarray(from, Math.min(from + n, kept.bytes.length));
      module.HEAPU8.set(bytes, destination);
      return bytes.length;
    } catch {
      return -1;
    }
  };
  module.forgetChosenFile = () => {
    kept = null;
  };
  return module;
}

// An archive is told by its name, in any letter case, as corvane-scan tells it; the page reads zips.
function isZip(name) {
  return /\.zip$/i.test(name);
}

function isOtherArchive(name) {
  return /\.(7z|rar|tar|tgz|tbz2|txz|tar\.(gz|bz2|xz|zst|lz|lzma|z))$/i.test(name);
}

// The views of the verdicts given since the last batch went out; their lines wait in the
// module's batch (see corvane_web.cpp). They travel to the page's main thread together, as one
// Blob, which the main thread neither copies nor parses: a Blob a line costs the browser more
// than the line's reading, and a line holds up to 10,000 findings.
const batch = { jobs: [], since: 0 };
const batchBytes = 1024 * 1024;
const batchAge = 100;  // milliseconds, so that rows show while the files are being checked

function sendBatch(module) {
  if (!batch.jobs.length) return;
  const at = module._corvane_batch();
  const lines = new Blob([module.HEAPU8.subarray(at, at + module._corvane_batch_size())], { type: 'application/json' });
  module._corvane_empty_batch();
  self.postMessage({ batch: lines, jobs: batch.jobs });
  batch.jobs = [];
}

function addToBatch(module, id, results) {
  if (!batch.jobs.length) batch.since = performance.now();
  batch.jobs.push({ id, results });
  if (module._corvane_batch_size() >= batchBytes || performance.now() - batch.since >= batchAge) sendBatch(module);
}

// A verdict as the worker keeps it: its line's place in the batch, how the summary counts it,
// and what the page's table shows of it. The fields before the findings are parsed; the
// findings are counted by the reading.
function takeLine(module, at) {
  const start = module._corvane_last_start();
  const length = module._corvane_last_length();
  const head = module._corvane_last_head();
  const item = JSON.parse(module.UTF8ToString(at, head) + (head < length ? '}' : ''));
  const kinds = module.UTF8ToString(module._corvane_last_kinds());
  return {
    start,
    end: start + length,
    counted: module._corvane_last_class(),
    view: {
      path: item.path,
      verdict: item.verdict,
      text: item.text ?? null,
      note: item.note ?? null,
      generation: item.generation ?? null,
      version: item.version,
      licensee: item.licensee,
      findings: module._corvane_last_findings(),
      more: module._corvane_last_more(),
      kinds: kinds ? kinds.slice(0, -1).split('\n') : [],
    },
  };
}

// Calls one of the module's functions with its string arguments copied in; returns the verdict
// it gives (see takeLine).
function call(module, fn, strings, numbers) {
  const pointers = strings.map((text) => {
    const size = module.lengthBytesUTF8(text) + 1;
    const at = module._malloc(size);
    module.stringToUTF8(text, at, size);
    return at;
  });
  try {
    return takeLine(module, fn(...pointers, ...numbers));
  } finally {
    pointers.forEach((at) => module._free(at));
  }
}

// uexp: what is known of the .uexp beside a .uasset or .umap ({ state: 0 not looked for,
// 1 missing, 2 present, size }).
function checkBytes(module, path, bytes, uexp = { state: 0, size: 0 }) {
  const at = module._malloc(Math.max(bytes.length, 1));
  if (!at) return notChecked(module, path, 'Cannot allocate memory', false);
  try {
    module.HEAPU8.set(bytes, at);
    return call(module, (p) => module._corvane_check(p, at, bytes.length, uexp.state, uexp.size), [path], []);
  } finally {
    module._free(at);
  }
}

function notChecked(module, path, reason, unreadable) {
  return call(module, module._corvane_not_checked, [path, reason], [unreadable ? 1 : 0]);
}

function overTheBound(module, path, bound) {
  return call(module, module._corvane_over_the_bound, [path], [bound]);
}

// The entries of a zip in the archive's order, each checked as ARCHIVE:ENTRY; a zip inside it
// is opened in turn, and one level deeper an archive is checked as the file it is.
function checkZip(module, path, bytes, bound, depth, results) {
  let entries;
  const sizes = new Map();
  try {
    entries = fflate.unzipSync(bytes, {
      filter(file) {
        sizes.set(file.name, file.originalSize);
        return !file.name.endsWith('/') && file.originalSize <= bound;
      },
    });
  } catch (failure) {
    results.push(notChecked(module, path, 'Damaged zip archive: ' + String(failure.message || failure), false));
    return;
  }
  for (const name of sizes.keys()) {
    if (name.endsWith('/')) continue;
    const entryPath = path + ':' + name;
    const content = entries[name];
    if (!content || content.length > bound) {
      results.push(overTheBound(module, entryPath, bound));
    } else {
      checkItem(module, entryPath, name, content, bound, depth + 1, results);
    }
  }
}

function checkItem(module, path, name, bytes, bound, depth, results, uexp) {
  if (depth < 2 && isZip(name)) {
    checkZip(module, path, bytes, bound, depth, results);
  } else if (depth < 2 && isOtherArchive(name)) {
    results.push(notChecked(module, path, 'Archives of this kind are not read by the page (zip only)', false));
  } else {
    results.push(checkBytes(module, path, bytes, uexp));
  }
}

// A package chosen as a file is read where its reading asks, whatever its size; a zip is read
// whole, within the bound, for its entries.
function checkChosen(module, path, file, uexp) {
  module.chosenFile = file;
  try {
    return call(module, (p) => module._corvane_check_chosen(p, file.size, uexp.state, uexp.size), [path], []);
  } finally {
    module.chosenFile = null;
    module.forgetChosenFile();
  }
}

// A job is a file to check; the page says when no more are coming for now, and the batch goes.
// The page hears of each job done at once, so that it hands over the next.
self.onmessage = async (event) => {
  if ('compiled' in event.data) {
    start(event.data.compiled);
    return;
  }
  if (!ready) start(null);
  const module = await ready;
  if (event.data.flush) {
    sendBatch(module);
    return;
  }
  const { id, path, file, bound, uexp } = event.data;
  const results = [];
  try {
    if (!isZip(file.name) && !isOtherArchive(file.name)) {
      results.push(checkChosen(module, path, file, uexp));
    } else if (file.size > bound) {
      results.push(overTheBound(module, path, bound));
    } else {
      let bytes;
      try {
        bytes = new Uint8Array(await file.arrayBuffer());
      } catch (failure) {
        results.push(notChecked(module, path, String(failure.message || failure), true));
      }
      if (bytes) checkItem(module, path, file.name, bytes, bound, 0, results, uexp);
    }
  } catch (failure) {
    results.push(notChecked(module, path, String(failure.message || failure), true));
  }
  self.postMessage({ done: id });
  addToBatch(module, id, results);
};
