// Reading an element's property object as the property dialogs write it:
// texts in quotes, numbers and flags bare, colours as six hex digits without
// "#", sizes as a number followed by "px" or "%".
class Properties {
  constructor(json) {
    this.json = json || {};
  }

  has(key) {
    return this.json[key] !== undefined && this.json[key] !== null && this.json[key] !== '';
  }

  text(key, fallback = '') {
    return this.has(key) ? String(this.json[key]) : fallback;
  }

  number(key, fallback = 0) {
    const value = Number(this.json[key]);
    return this.has(key) && Number.isFinite(value) ? value : fallback;
  }

  // A non-zero number, true, or a text other than "", "0" and "false".
  flag(key) {
    const value = this.json[key];
    if (typeof value === 'string')
      return value !== '' && value !== '0' && value !== 'false';
    return Boolean(value);
  }

  // "#rrggbb", or fallback when no colour was chosen.
  colour(key, fallback = null) {
    const value = this.text(key);
    return /^[0-9a-fA-F]{6}$/.test(value) ? '#' + value : fallback;
  }

  // A CSS size: the stored "200px" or "50%", else fallback.
  size(key, fallback) {
    const value = this.text(key);
    return /^\d+(\.\d+)?(px|%)$/.test(value) ? value : fallback;
  }
}
