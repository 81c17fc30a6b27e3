// Which command events become a desktop notification: only while the window does not have the focus, and
// at most one per terminal every few seconds. A program's own request (OSC 9, OSC 777) counts alike.
import { commandAttention } from '../../terminal/model/attention';
import { durationText } from '../../terminal/model/commandMarks';
import type { CommandEvent } from '../../terminal/model/session';

/** The least time between two notifications about one terminal. */
export const NOTICE_INTERVAL_MS = 5_000;

export interface Notice {
  title: string;
  body: string;
}

/** What the notification says of the event; null for an event that is no news. */
export function noticeFor(event: CommandEvent, tabName: string): Notice | null {
  switch (event.kind) {
    case 'bell':
      return { title: tabName, body: 'Bell' };
    case 'notify':
      return { title: event.title === '' ? tabName : event.title, body: event.body };
    case 'commandEnd': {
      const attention = commandAttention(event.exitCode, event.durationMs);
      if (attention === 'none') return null;
      const ran = `ran ${durationText(event.durationMs)}`;
      return attention === 'failed'
        ? { title: tabName, body: `Command failed with exit status ${String(event.exitCode)} (${ran})` }
        : { title: tabName, body: `Command finished (${ran})` };
    }
  }
}

export class NoticeGate {
  private readonly last = new Map<string, number>();

  /** The notice to raise now about the terminal, or null. `now` in milliseconds on a steady clock. */
  decide(id: string, event: CommandEvent, tabName: string, windowFocused: boolean, now: number): Notice | null {
    if (windowFocused) return null;
    const notice = noticeFor(event, tabName);
    if (notice === null) return null;
    const before = this.last.get(id);
    if (before !== undefined && now - before < NOTICE_INTERVAL_MS) return null;
    this.last.set(id, now);
    return notice;
  }

  forget(id: string): void {
    this.last.delete(id);
  }
}
