import {
  decodeExitPayload,
  decodeOutputPayload,
  ptyExitEvent,
  ptyOutputEvent,
  type CommandArgs,
  type CommandName,
  type CommandReply,
  type PtyChannel,
  type PtyExitPayload,
  type PtyOutputPayload,
  type SessionId,
  type Unlisten,
} from './contract';

/** Output and ends pulled from the host (../outputPull.ts). */
export interface OutputSource {
  onOutput(id: SessionId, handler: (payload: PtyOutputPayload) => void): Unlisten;
  onExit(id: SessionId, handler: (payload: PtyExitPayload) => void): Unlisten;
}

export type Invoke = <C extends CommandName>(cmd: C, args: CommandArgs<C>) => Promise<CommandReply<C>>;
export type Listen = (event: string, handler: (payload: unknown) => void) => Promise<Unlisten>;

/**
 * The PTY contract over any invoke/listen pair: the bridge in the page, a fake under test. With a puller,
 * output and ends are pulled from the host (model/outputPull.ts) instead of listened to.
 */
export function createPtyChannel(invoke: Invoke, listen: Listen, puller?: OutputSource): PtyChannel {
  return {
    spawn: (args) => invoke('pty_spawn', args),
    write: (id, data) => invoke('pty_write', { id, data }),
    writeBinary: (id, data) => invoke('pty_write_binary', { id, data }),
    resize: (id, cols, rows) => invoke('pty_resize', { id, cols, rows }),
    ack: (id, gen, chars) => invoke('pty_ack', { id, gen, chars }),
    kill: (id) => invoke('pty_kill', { id }),
    cwd: (id) => invoke('pty_cwd', { id }),
    list: () => invoke('pty_list', {}),
    attach: (id, gen, offset) => invoke('pty_attach', { id, gen, offset }),
    // Malformed payloads are dropped: they cannot be matched to a generation.
    onOutput: (id, handler) =>
      puller !== undefined
        ? Promise.resolve(puller.onOutput(id, handler))
        : listen(ptyOutputEvent(id), (payload) => {
            const decoded = decodeOutputPayload(payload);
            if (decoded !== null) handler(decoded);
          }),
    onExit: (id, handler) =>
      puller !== undefined
        ? Promise.resolve(puller.onExit(id, handler))
        : listen(ptyExitEvent(id), (payload) => {
            const decoded = decodeExitPayload(payload);
            if (decoded !== null) handler(decoded);
          }),
  };
}
