import { describe, expect, it } from 'vitest';
import { compareVersions } from './versionOrder';

describe('the interface order of version texts', () => {
  it.each([
    ['0.2.10', '0.2.9', 1],
    ['0.2.9', '0.2.10', -1],
    ['1.0', '1.0.0', 0],
    ['1', '1.0.0', 0],
    ['0.2.2', '0.2.2', 0],
    ['0.3.0', '0.2.99', 1],
    ['1.0.0', '0.99.99', 1],
    // Pieces after the third dot are ignored.
    ['1.2.3.9', '1.2.3.1', 0],
    ['1.2.3.9', '1.2.4', -1],
    // A piece counts as its leading digits: pre-release and build marks do not count.
    ['0.3.0-rc.1', '0.3.0', 0],
    ['0.3.1-beta', '0.3.0', 1],
    ['0.2.3+build.7', '0.2.3', 0],
    // A piece without leading digits counts as 0.
    ['v1.2.3', '0.2.3', 0],
    ['1.x.5', '1.0.5', 0],
    ['', '0.0.0', 0],
    ['garbage', '0.0.1', -1],
    // Leading zeros are decimal, never octal.
    ['0.010.0', '0.9.0', 1],
    ['0.08.0', '0.8.0', 0],
  ])('%s against %s gives %i', (a, b, expected) => {
    expect(compareVersions(a, b)).toBe(expected);
  });
});
