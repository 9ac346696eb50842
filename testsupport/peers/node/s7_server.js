// An S7 PLC for the device tests: the server of the npm package node-snap7,
// listening on one loopback address at the ISO-on-TCP port 102.
//
//   node s7_server.js --host 127.0.0.N [--db N:SIZE ...] [--size BYTES] [--resourceless]
//
// It serves the data blocks given with --db (DB 1, 2 and 3 of 2048 bytes when
// none is given) and the MK, PE and PA areas (--size bytes each, 2048 by
// default). It prints "ready" once it listens.
//
// Log (standard output), one line per event, with the milliseconds since the
// start of the script:
//   read <area> <db> <start> <bytes> <ok|err N> ms=<t>
//   write <area> <db> <start> <bytes> <ok|err N> ms=<t>
//   client added ms=<t> / client gone ms=<t>
// Commands (standard input), each answered with a line "done <command>":
//   set <area> <db> <start> <hex>       store bytes
//   get <area> <db> <start> <count>     prints "bytes <area> <db> <start> <hex>"
//   stop / start                        stop serving (links closed) / serve again, memory kept
//   afterread <area> <db> <start> <hex> [<now>]  (--resourceless only) store <now> at once
//                                       (when given) and <hex> right after the next read of
//                                       that area has been answered (logged "afterread applied")
// <area> is DB, MK, PE or PA; <db> is ignored for the other areas (write 0).
//
// With --resourceless the memory is served by this script through the
// server's read/write callback, so that "afterread" lands exactly between two
// reads. That mode only knows byte, word and real elements and answers reads
// of unknown data blocks with zeros: use it for byte blocks only.
'use strict';
const snap7 = require('node-snap7');
const readline = require('readline');

const t0 = process.hrtime.bigint();
const ms = () => Number((process.hrtime.bigint() - t0) / 1000000n);

let host = '127.0.0.1';
let areaSize = 2048;
let resourceless = false;
const dbs = [];
const argv = process.argv.slice(2);
for (let i = 0; i < argv.length; ++i) {
    const a = argv[i];
    if (a === '--host') host = argv[++i];
    else if (a === '--size') areaSize = parseInt(argv[++i], 10);
    else if (a === '--resourceless') resourceless = true;
    else if (a === '--db') {
        const [n, size] = argv[++i].split(':').map((x) => parseInt(x, 10));
        dbs.push([n, size]);
    } else {
        console.error('unknown argument ' + a);
        process.exit(2);
    }
}
if (!/^127\./.test(host)) {
    console.error('loopback addresses only');
    process.exit(2);
}
if (dbs.length === 0) dbs.push([1, 2048], [2, 2048], [3, 2048]);

const server = new snap7.S7Server();
const codes = { PE: 0x81, PA: 0x82, MK: 0x83, DB: 0x84 };
const names = { 0x81: 'PE', 0x82: 'PA', 0x83: 'MK', 0x84: 'DB' };
const srvCodes = { PE: server.srvAreaPE, PA: server.srvAreaPA, MK: server.srvAreaMK, DB: server.srvAreaDB };

// The memory: "DB1", "MK", "PE", "PA" -> Buffer. The server keeps its own
// copy of a registered area, reached through GetArea and SetArea; with
// --resourceless these buffers are the memory itself.
const memory = new Map();
const key = (area, db) => (area === 'DB' ? 'DB' + db : area);
for (const area of ['MK', 'PE', 'PA']) memory.set(area, Buffer.alloc(areaSize));
for (const [n, size] of dbs) memory.set('DB' + n, Buffer.alloc(size));
const locate = (area, db) => (area === 'DB' ? [srvCodes[area], db] : [srvCodes[area]]);
if (!resourceless) {
    for (const area of ['MK', 'PE', 'PA']) server.RegisterArea(srvCodes[area], memory.get(area));
    for (const [n] of dbs) server.RegisterArea(server.srvAreaDB, n, memory.get('DB' + n));
}

// The content of an area now.
function content(area, db) {
    if (!memory.has(key(area, db))) throw new Error('no such area ' + key(area, db));
    return resourceless ? memory.get(key(area, db)) : server.GetArea(...locate(area, db));
}

function store(area, db, start, bytes) {
    const b = content(area, db);
    if (start < 0 || start + bytes.length > b.length) throw new Error('beyond the area');
    bytes.copy(b, start);
    if (!resourceless) server.SetArea(...locate(area, db), b);
}

let pendingAfterRead = null;

server.on('event', (e) => {
    if (e.EvtCode === server.evcClientAdded) console.log('client added ms=' + ms());
    else if (e.EvtCode === server.evcClientDisconnected || e.EvtCode === server.evcClientTerminated)
        console.log('client gone ms=' + ms());
    else if (!resourceless && (e.EvtCode === server.evcDataRead || e.EvtCode === server.evcDataWrite)) {
        const what = e.EvtCode === server.evcDataRead ? 'read' : 'write';
        const area = names[e.EvtParam1] || 'area' + e.EvtParam1;
        const result = e.EvtRetCode === 0 ? 'ok' : 'err ' + e.EvtRetCode;
        console.log(`${what} ${area} ${area === 'DB' ? e.EvtParam2 : 0} ${e.EvtParam3} ${e.EvtParam4} ${result} ms=${ms()}`);
    }
});

if (resourceless) {
    server.SetResourceless(true);
    server.on('readWrite', (sender, operation, tag, data, callback) => {
        const area = names[tag.Area] || 'area' + tag.Area;
        const db = area === 'DB' ? tag.DBNumber : 0;
        const b = memory.get(key(area, db));
        if (operation === server.operationRead) {
            if (b) b.copy(data, 0, tag.Start, tag.Start + data.length);
            console.log(`read ${area} ${db} ${tag.Start} ${data.length} ok ms=${ms()}`);
            const p = pendingAfterRead;
            if (p && p.area === area && p.db === db) {
                pendingAfterRead = null;
                p.bytes.copy(b, p.start);
                console.log(`afterread applied ms=${ms()}`);
            }
            return callback(data);
        }
        if (b) data.copy(b, tag.Start);
        console.log(`write ${area} ${db} ${tag.Start} ${data.length} ok ms=${ms()}`);
        return callback();
    });
}

function serve() {
    if (!server.StartTo(host)) {
        console.error('cannot listen on ' + host + ':102 (' + server.ErrorText(server.LastError()) + ')');
        process.exit(1);
    }
}

serve();
console.log('ready');

const input = readline.createInterface({ input: process.stdin });
input.on('line', (line) => {
    const w = line.trim().split(/\s+/);
    try {
        switch (w[0]) {
        case 'set':
            store(w[1], parseInt(w[2], 10), parseInt(w[3], 10), Buffer.from(w[4], 'hex'));
            break;
        case 'get': {
            const b = content(w[1], parseInt(w[2], 10));
            const start = parseInt(w[3], 10);
            const bytes = b.subarray(start, start + parseInt(w[4], 10));
            console.log(`bytes ${w[1]} ${w[2]} ${w[3]} ${bytes.toString('hex')}`);
            break;
        }
        case 'afterread':
            if (!resourceless) throw new Error('afterread needs --resourceless');
            if (w[5]) store(w[1], parseInt(w[2], 10), parseInt(w[3], 10), Buffer.from(w[5], 'hex'));
            pendingAfterRead = { area: w[1], db: parseInt(w[2], 10), start: parseInt(w[3], 10), bytes: Buffer.from(w[4], 'hex') };
            break;
        case 'stop':
            server.Stop();
            break;
        case 'start':
            serve();
            break;
        case '':
            return;
        default:
            console.log('unknown command ' + line);
            return;
        }
        console.log('done ' + line.trim());
    } catch (err) {
        console.log('failed ' + line.trim() + ': ' + err.message);
    }
});
input.on('close', () => process.exit(0));
