import { readFileSync } from "node:fs";

// What the kernel holds for the service's ends of loopback connections (IPv4), from
// /proc/net/tcp: the bytes in their send queues, sent but not yet taken in by the peer.

interface Connection {
  localPort: number;
  remotePort: number;
  sendQueue: number;
}

function connections(): Connection[] {
  const port = (address: string) => parseInt(address.split(":")[1]!, 16);
  return readFileSync("/proc/net/tcp", "utf8")
    .split("\n")
    .slice(1)
    .filter((line) => line.trim())
    .map((line) => {
      const [, local, remote, , queues] = line.trim().split(/\s+/);
      return {
        localPort: port(local!),
        remotePort: port(remote!),
        sendQueue: parseInt(queues!.split(":")[0]!, 16),
      };
    });
}

/** The send queue of the service's end of the connection from `clientPort`. */
export function serviceSendQueue(servicePort: number, clientPort: number): number {
  const found = connections().find(
    (connection) => connection.localPort === servicePort && connection.remotePort === clientPort,
  );
  if (!found) throw new Error(`no connection from port ${clientPort} to ${servicePort}`);
  return found.sendQueue;
}

/** The send queues of all the service's connections together. */
export function serviceSendQueues(servicePort: number): number {
  return connections()
    .filter((connection) => connection.localPort === servicePort)
    .reduce((sum, connection) => sum + connection.sendQueue, 0);
}
