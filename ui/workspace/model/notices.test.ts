import { describe, expect, it } from 'vitest';
import { LONG_COMMAND_MS } from '../../terminal/model/attention';
import type { CommandEvent } from '../../terminal/model/session';
import { NOTICE_INTERVAL_MS, NoticeGate, noticeFor } from './notices';

describe('what a notification says', () => {
  it.each<[string, CommandEvent, ReturnType<typeof noticeFor>]>([
    ['a failure', { kind: 'commandEnd', exitCode: 2, durationMs: 1500 },
      { title: 'build', body: 'Command failed with exit status 2 (ran 1.5 s)' }],
    ['a long run', { kind: 'commandEnd', exitCode: 0, durationMs: LONG_COMMAND_MS },
      { title: 'build', body: 'Command finished (ran 10.0 s)' }],
    ['a short success', { kind: 'commandEnd', exitCode: 0, durationMs: 20 }, null],
    ['a bell', { kind: 'bell' }, { title: 'build', body: 'Bell' }],
    ['a program’s own', { kind: 'notify', title: 'Agent', body: 'Needs input' }, { title: 'Agent', body: 'Needs input' }],
    ['a program’s own without a title', { kind: 'notify', title: '', body: 'Done' }, { title: 'build', body: 'Done' }],
  ])('%s', (_name, event, expected) => {
    expect(noticeFor(event, 'build')).toEqual(expected);
  });
});

describe('when a notification is raised', () => {
  const bell: CommandEvent = { kind: 'bell' };
  it('only while the window is not focused, once per terminal per interval', () => {
    const gate = new NoticeGate();
    expect(gate.decide('a', bell, 't', true, 0)).toBeNull();
    expect(gate.decide('a', bell, 't', false, 0)).not.toBeNull();
    expect(gate.decide('a', bell, 't', false, NOTICE_INTERVAL_MS - 1)).toBeNull();
    expect(gate.decide('b', bell, 't', false, 1)).not.toBeNull();
    expect(gate.decide('a', bell, 't', false, NOTICE_INTERVAL_MS)).not.toBeNull();
  });

  it('lets no event that is no news use up the interval', () => {
    const gate = new NoticeGate();
    expect(gate.decide('a', { kind: 'commandEnd', exitCode: 0, durationMs: 5 }, 't', false, 0)).toBeNull();
    expect(gate.decide('a', bell, 't', false, 1)).not.toBeNull();
  });
});
