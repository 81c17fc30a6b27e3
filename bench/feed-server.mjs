// The maker's origin for bench/feed-startup.sh: an HTTPS server on 127.0.0.1 whose feed answers at once
// (`up`) or holds its answer for 10 s (`slow`); each request is counted as a line in <log>.
// Usage: node feed-server.mjs <up|slow> <port> <cert> <key> <log>
import { appendFileSync, readFileSync } from 'node:fs';
import { createServer } from 'node:https';

const [mode, port, cert, key, log] = process.argv.slice(2);
const feed = JSON.stringify({
  ads: [1, 2, 3].map((n) => ({ id: `ad-${n}`, title: `Offer ${n}`, text: 'A short text.', url: `https://example.com/${n}` })),
});
const server = createServer({ cert: readFileSync(cert), key: readFileSync(key) }, (request, response) => {
  appendFileSync(log, `${request.url}\n`);
  const answer = () =>
    response.writeHead(200, { 'Content-Type': 'application/json', 'Access-Control-Allow-Origin': '*' }).end(feed);
  if (mode === 'slow') setTimeout(answer, 10_000).unref();
  else answer();
});
server.listen(Number(port), '127.0.0.1', () => process.stdout.write('listening\n'));
process.on('SIGTERM', () => {
  server.closeAllConnections();
  server.close();
});
