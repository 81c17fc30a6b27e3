import { describe, expect, it } from 'vitest';
import { DragSurfacePresses, SidebarResize, storedSidebarWidth, type Press } from './mainWindow';

describe('the stored sidebar width', () => {
  it.each<[string | null, number]>([
    [null, 220],
    ['0', 220],
    ['wide', 220],
    ['', 220],
    ['300', 300],
    // Only the resizer clamps; a stored value is used as it is.
    ['1000', 1000],
    ['12.5', 12.5],
  ])('%j gives %d', (text, width) => {
    expect(storedSidebarWidth(text)).toBe(width);
  });
});

describe('the sidebar resizer', () => {
  it.each<[number, number, number]>([
    // start width, pointer movement, width
    [220, 30, 250],
    [220, 5000, 480],
    [220, -5000, 150],
    [1000, -10, 480],
    [220, 0, 220],
  ])('from %d moved by %d gives %d', (start, moved, width) => {
    expect(new SidebarResize(start, 100).widthAt(100 + moved)).toBe(width);
  });
});

describe('presses on a drag surface', () => {
  const press = (time: number, clickCount = 1, x = 10, y = 10): Press => ({ time, x, y, clickCount });

  it('moves the window once the held pointer has gone a few pixels, and only once', () => {
    const presses = new DragSurfacePresses();
    expect(presses.press(press(0))).toBe('none');
    expect(presses.moved({ x: 12, y: 11 })).toBe(false);
    expect(presses.moved({ x: 13, y: 10 })).toBe(true);
    expect(presses.moved({ x: 40, y: 10 })).toBe(false);
  });

  it('does not move the window after the button is released', () => {
    const presses = new DragSurfacePresses();
    presses.press(press(0));
    presses.released();
    expect(presses.moved({ x: 50, y: 50 })).toBe(false);
  });

  it('maximizes on the second press of a double-click, which moves nothing', () => {
    const presses = new DragSurfacePresses();
    presses.press(press(0));
    presses.released();
    expect(presses.press(press(100, 2))).toBe('toggleMaximize');
    expect(presses.moved({ x: 50, y: 50 })).toBe(false);
    expect(presses.press(press(200, 3))).toBe('none');
    expect(presses.moved({ x: 50, y: 50 })).toBe(false);
  });

  it('pairs two single presses itself, as a view that lost the first release counts them', () => {
    const presses = new DragSurfacePresses();
    presses.press(press(0));
    expect(presses.press(press(300))).toBe('toggleMaximize');
    // The pair is used up: the next press starts afresh.
    expect(presses.press(press(400))).toBe('none');
  });

  it.each<[string, Press]>([
    ['too late', press(501)],
    ['too far', press(100, 1, 20, 10)],
  ])('does not pair a second press that comes %s', (_name, second) => {
    const presses = new DragSurfacePresses();
    presses.press(press(0));
    expect(presses.press(second)).toBe('none');
  });

  it('does not pair presses around a move or a press elsewhere', () => {
    const presses = new DragSurfacePresses();
    presses.press(press(0));
    presses.moved({ x: 30, y: 10 });
    expect(presses.press(press(100))).toBe('none');
    presses.reset();
    expect(presses.press(press(150))).toBe('none');
  });
});
