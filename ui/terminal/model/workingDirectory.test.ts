import { expect, it } from 'vitest';
import { isLocalHost, parseDirectoryReport } from './workingDirectory';

it.each([
  ['file://box/home/ana/src', { host: 'box', path: '/home/ana/src' }],
  ['file:///tmp', { host: '', path: '/tmp' }],
  ['FILE://Box.Local/srv', { host: 'box.local', path: '/srv' }],
  ['file://box/home/ana/my%20dir/%C3%A9t%C3%A9', { host: 'box', path: '/home/ana/my dir/été' }],
  ['file://box/a%2Fb', { host: 'box', path: '/a/b' }],
  ['file://box/a?b#c', { host: 'box', path: '/a?b#c' }],
  // Not a file URL with an absolute path, or not decodable: nothing is taken.
  ['file://box', null],
  ['file:relative', null],
  ['http://box/home', null],
  ['/home/ana', null],
  ['file://box/bad%zz', null],
  ['file://box/%E9', null],
  // Control characters could make a path that means something else to the next shell.
  ['file://box/tmp%0Arm', null],
  ['file://box/tmp%00x', null],
  ['file://box/tmp\x07', null],
  [`file://box/${'a'.repeat(5000)}`, null],
])('reads %j as %o', (data, report) => {
  expect(parseDirectoryReport(data)).toEqual(report);
});

it.each([
  ['', 'box', true],
  ['localhost', 'box', true],
  ['box', 'Box', true],
  ['other', 'box', false],
  ['box', '', false],
])('a report from %j on %j is local: %s', (host, machine, local) => {
  expect(isLocalHost(host, machine)).toBe(local);
});
