// A value widget (class "SWidget"): one value of a publication, shown as a
// number with "Accuracy" decimals, or, when the element has state rows
// ("TextItem1" ...), as the text, colours or image of the row whose value it
// equals. An "enterable" widget takes a new value from the operator on a
// click; a widget with the button logic ("btnOutLogic") writes an output value
// when clicked. Writes go to the value's own index ("DIndex"). An entry is
// taken only as a plain decimal number ("42", "-3.5", ".5"); any other is
// refused with the reason next to the field. While the page is edited
// (beingEdited), the widget shows no value and takes no clicks.
class ValueWidget {
  constructor(element, json, beingEdited = false) {
    this.props = new Properties(json);
    this.tag = this.props.text('tagname');
    this.index = this.props.number('DIndex', 0);
    this.decimals = Math.min(Math.max(this.props.number('Accuracy', 1), 0), 20);
    this.rows = this.stateRows();
    this.value = undefined;
    this.editing = false;
    this.bridge = null;

    this.box = document.createElement('div');
    this.box.className = 'value-widget';
    this.message = null;
    element.textContent = '';
    element.appendChild(this.box);
    this.applyStyle();
    this.render();
    if (beingEdited)
      return;

    const mode = this.props.text('btnFunction');
    if (mode === 'enterable' && this.rows.length === 0) {
      this.box.classList.add('enterable');
      this.box.title = 'Click to enter a new value';
      this.box.addEventListener('click', () => this.beginEntry());
    } else if (mode === 'btnOutLogic' && this.rows.length > 0) {
      this.box.classList.add('button');
      this.box.addEventListener('click', () => this.press());
    }

    Platform.onChange(this.tag, (index, count) => {
      if (count <= 0 || (this.index >= index && this.index < index + count))
        this.read();
    });
    Platform.ready(bridge => {
      this.bridge = bridge;
      this.read();
    });
  }

  // Rows 1 to 8 that hold a value to compare with.
  stateRows() {
    if (!this.props.has('TextItem1'))
      return [];
    const rows = [];
    for (let i = 1; i <= 8; ++i) {
      if (!this.props.has('TextItem' + i))
        continue;
      rows.push({
        value: this.props.text('TextItem' + i),
        label: this.props.text('TextItemLabel' + i),
        back: this.props.colour('Bool_Cond_' + i + '_BackColor'),
        fore: this.props.colour('Bool_Cond_' + i + '_FontColor'),
        image: this.props.text('Bool_Cond_' + i + '_Img'),
      });
    }
    return rows;
  }

  applyStyle() {
    const style = this.box.style;
    style.width = this.props.size('Width', '95%');
    style.height = this.props.size('Height', '97%');
    style.fontSize = this.props.text('FontSize', '12px');
    style.fontWeight = this.props.flag('boldFont') ? 'bold' : 'normal';
    style.border = this.props.flag('borderOn') ? '1px solid #555' : 'none';
  }

  read() {
    if (!this.bridge || this.tag === '')
      return;
    this.bridge.getValues(this.tag, values => {
      this.value = Array.isArray(values) ? values[this.index] : undefined;
      this.render();
    });
  }

  formatted() {
    if (this.value === undefined || this.value === null || this.value === '')
      return '---';
    const number = Number(this.value);
    return Number.isFinite(number) ? number.toFixed(this.decimals) : String(this.value);
  }

  matchingRow() {
    return this.rows.find(row => sameValue(row.value, this.value));
  }

  render() {
    if (this.editing)
      return;
    const row = this.matchingRow();
    this.box.style.backgroundColor = (row && row.back) || this.props.colour('BackColor', '');
    this.box.style.color = (row && row.fore) || this.props.colour('FontColor', '');
    this.box.textContent = '';
    if (row && row.label === '' && row.image !== '') {
      const image = document.createElement('img');
      image.src = 'file://' + row.image;
      image.alt = row.value;
      this.box.appendChild(image);
    } else {
      this.box.textContent = row ? row.label || row.value : this.formatted();
    }
  }

  // Why a text is no plain decimal number; empty when it is one.
  static refusal(text) {
    const t = text.trim();
    if (t === '')
      return 'Enter a number';
    if (/^[+-]?((0|[1-9][0-9]*)(\.[0-9]*)?|\.[0-9]+)$/.test(t))
      return '';
    if (/^[+-]?0[xX][0-9a-fA-F]*$/.test(t))
      return 'Decimal numbers only, no hexadecimal';
    if (/^[+-]?([0-9]+[.,]?[0-9]*|[.,][0-9]+)[eE][+-]?[0-9]+$/.test(t))
      return 'No exponent: write the number in full';
    if (/^[+-]?[0-9]*,[0-9]+$/.test(t))
      return 'Use a point for decimals: ' + t.replace(',', '.');
    if (/^[+-]?0[0-9]+(\.[0-9]*)?$/.test(t))
      return 'No leading zeros: ' + t.replace(/^([+-]?)0+(?=[0-9])/, '$1');
    if (/\s/.test(t))
      return 'One number without spaces';
    return 'Not a number';
  }

  // The reason for a refused entry, next to the field; none with empty text.
  say(text) {
    if (!text) {
      if (this.message)
        this.message.remove();
      this.message = null;
      return;
    }
    if (!this.message) {
      this.message = document.createElement('div');
      this.message.className = 'entry-message';
      this.box.parentNode.appendChild(this.message);
    }
    this.message.textContent = text;
  }

  write(value) {
    if (this.bridge && this.tag !== '')
      this.bridge.setValues(this.tag, [value], this.index);
  }

  // An entry field in place of the value: Return writes a number, Escape or
  // leaving the field gives up.
  beginEntry() {
    if (this.editing || !this.bridge)
      return;
    this.editing = true;
    const input = document.createElement('input');
    input.type = 'text';
    input.className = 'entry';
    input.value = this.formatted() === '---' ? '' : this.formatted();
    this.box.textContent = '';
    this.box.appendChild(input);
    input.focus();
    input.select();

    const finish = () => {
      this.editing = false;
      this.say('');
      this.render();
    };
    input.addEventListener('keydown', event => {
      if (event.key === 'Enter') {
        const why = ValueWidget.refusal(input.value);
        if (why !== '') {
          input.classList.add('invalid');
          this.say(why);
          event.stopPropagation();
          return;
        }
        const number = Number(input.value.trim());
        this.value = number;
        finish();
        this.write(number);
      } else if (event.key === 'Escape') {
        finish();
      }
      event.stopPropagation();
    });
    input.addEventListener('blur', () => {
      if (this.editing)
        finish();
    });
    input.addEventListener('click', event => event.stopPropagation());
  }

  // Button logic: the output of the first row whose "If Equals" value the
  // widget's value equals, else the default output.
  press() {
    for (let i = 1; i <= 8; ++i) {
      if (this.props.has('btnIfValue' + i) && this.props.has('btnOutValue' + i)
          && sameValue(this.props.text('btnIfValue' + i), this.value)) {
        this.write(this.props.number('btnOutValue' + i));
        return;
      }
    }
    if (this.props.has('btnOutVDft'))
      this.write(this.props.number('btnOutVDft'));
  }
}

// Values compare as numbers when both are numbers, else as texts.
function sameValue(a, b) {
  if (a === undefined || a === null || b === undefined || b === null)
    return false;
  const x = Number(a);
  const y = Number(b);
  if (String(a).trim() !== '' && String(b).trim() !== '' && Number.isFinite(x) && Number.isFinite(y))
    return x === y;
  return String(a) === String(b);
}
