// A throw-away CA and a server certificate for 127.0.0.1 signed by it (openssl), for the local HTTPS servers
// that play the maker's origin in tests. Only test builds are told to trust them.
import { execFile } from 'node:child_process';
import { readFile, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { promisify } from 'node:util';

const execFileAsync = promisify(execFile);
const openssl = (...args: string[]) => execFileAsync('openssl', args, { timeout: 60_000 });

export interface TestCertificates {
  /** PEM of the server certificate and its key, for node's HTTPS server. */
  cert: string;
  key: string;
  /** Files in the folder given: the CA and the server certificate. */
  caFile: string;
  serverFile: string;
}

export async function makeTestCertificates(folder: string, name: string): Promise<TestCertificates> {
  const d = (file: string) => path.join(folder, file);
  const ec = ['-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes'];
  await writeFile(d('server.ext'), 'subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n');
  await openssl('req', '-x509', ...ec, '-keyout', d('ca.key'), '-out', d('ca.pem'), '-days', '2', '-subj', `/CN=${name}`);
  await openssl('req', ...ec, '-keyout', d('server.key'), '-out', d('server.csr'), '-subj', '/CN=127.0.0.1');
  await openssl(
    'x509', '-req', '-in', d('server.csr'), '-CA', d('ca.pem'), '-CAkey', d('ca.key'), '-CAcreateserial',
    '-out', d('server.pem'), '-days', '2', '-extfile', d('server.ext'),
  );
  return {
    cert: await readFile(d('server.pem'), 'utf8'),
    key: await readFile(d('server.key'), 'utf8'),
    caFile: d('ca.pem'),
    serverFile: d('server.pem'),
  };
}
