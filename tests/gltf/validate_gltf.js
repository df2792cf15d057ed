// Checks binary glTF files with the Khronos glTF Validator: prints each file's errors and
// warnings and exits 1 when any file has an error.
// usage: node validate_gltf.js FILE.glb...
'use strict';
const fs = require('fs');
const validator = require('gltf-validator');

async function main(files) {
  let failed = files.length === 0;
  for (const file of files) {
    const report = await validator.validateBytes(new Uint8Array(fs.readFileSync(file)), {
      maxIssues: 0,
      externalResourceFunction: (uri) => Promise.reject(new Error('no external resource: ' + uri)),
    });
    const issues = report.issues;
    for (const m of issues.messages)
      if (m.severity <= 1) console.log(`${file}: ${m.severity === 0 ? 'error' : 'warning'} ${m.code} at ${m.pointer}: ${m.message}`);
    console.log(`${file}: ${issues.numErrors} errors, ${issues.numWarnings} warnings`);
    if (issues.numErrors > 0) failed = true;
  }
  process.exit(failed ? 1 : 0);
}

main(process.argv.slice(2)).catch((e) => {
  console.error(e);
  process.exit(1);
});
