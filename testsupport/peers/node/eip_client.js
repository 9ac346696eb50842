// An independent EtherNet/IP client for the tests: st-ethernet-ip in
// unconnected mode (every request inside an Unconnected Send to slot 0).
//
//   node eip_client.js <address> <name>=<value> ...
//
// Connects to <address>:44818, reads the Identity object (Get Attribute All),
// then for each tag reads it, writes the value, and reads it back. Prints one
// line per step:
//   identity <product name> <serial number>
//   read <name> <type name> <value>
//   wrote <name>
//   reread <name> <type name> <value>
// and "done" at the end; an error prints "error <text>" and exits with 1.
// Values: integers and reals as JavaScript writes them, LINT as a decimal
// integer, BOOL as true/false (write "true" or "false").
"use strict";

const { Controller, Tag } = require("st-ethernet-ip");

function parseValue(type, text) {
    switch (type) {
    case 0xc1: // BOOL
        return text === "true" || text === "1";
    case 0xc5: // LINT
        return BigInt(text);
    case 0xca: // REAL
        return parseFloat(text);
    default:
        return parseInt(text, 10);
    }
}

function show(value) {
    return typeof value === "bigint" ? value.toString() : String(value);
}

async function main() {
    const [address, ...specs] = process.argv.slice(2);
    if (!address) {
        throw new Error("usage: eip_client.js <address> <name>=<value> ...");
    }
    const plc = new Controller(false);
    await plc.connect(address, 0, false);
    await plc.readControllerProps();
    console.log(`identity ${plc.properties.name} ${plc.properties.serial_number}`);
    for (const spec of specs) {
        const eq = spec.indexOf("=");
        const name = spec.slice(0, eq);
        const text = spec.slice(eq + 1);
        const tag = new Tag(name);
        await plc.readTag(tag);
        console.log(`read ${name} ${tag.type} ${show(tag.value)}`);
        tag.value = parseValue(tag.state.tag.type, text);
        await plc.writeTag(tag);
        console.log(`wrote ${name}`);
        const again = new Tag(name);
        await plc.readTag(again);
        console.log(`reread ${name} ${again.type} ${show(again.value)}`);
    }
    await plc.disconnect();
    console.log("done");
}

main().then(
    () => process.exit(0),
    (err) => {
        console.log(`error ${err && err.message ? err.message : JSON.stringify(err)}`);
        process.exit(1);
    });
