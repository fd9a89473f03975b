// A loopback https server with a certificate of its own, for pages the window frames. It listens
// on port 443 of a random 127.x.y.z address (so the policy's port-less "https://*" admits it and
// parallel runs do not meet); the host's test build trusts its certificate for that address only.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync } from 'node:fs';
import { createServer, type Server } from 'node:https';
import type { IncomingMessage, ServerResponse } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

export type StandIn = { origin: string; host: string; env: Record<string, string>; close: () => Promise<void> };

export async function httpsStandIn(handle: (req: IncomingMessage, res: ServerResponse) => void): Promise<StandIn> {
  const dir = mkdtempSync(join(tmpdir(), 'kelvado-tls-'));
  for (let attempt = 0; ; attempt++) {
    const host = `127.${1 + Math.floor(Math.random() * 250)}.${Math.floor(Math.random() * 250)}.${2 + Math.floor(Math.random() * 250)}`;
    const key = join(dir, `${host}.key`), cert = join(dir, `${host}.pem`);
    execFileSync('openssl', ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-keyout', key, '-out', cert, '-days', '1',
      '-subj', `/CN=${host}`, '-addext', `subjectAltName=IP:${host}`], { stdio: 'ignore' });
    const server: Server = createServer({ key: readFileSync(key), cert: readFileSync(cert) }, handle);
    try {
      await new Promise<void>((ok, fail) => {
        server.once('error', fail);
        server.listen(443, host, ok);
      });
    } catch (e) {
      if (attempt > 5) throw e;
      continue;
    }
    return {
      origin: `https://${host}`,
      host,
      env: { KELVADO_TEST_TLS_CERT: cert, KELVADO_TEST_TLS_HOST: host },
      close: () => new Promise((ok) => server.close(() => ok())),
    };
  }
}
