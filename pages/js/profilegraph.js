// A profile graph: "NbrDBXs" databox values of "profileTagname" from index
// "DIndex", drawn across the sheet. "SwapData" reverses the values, "SwapFrame"
// numbers the databoxes from the right. The legend gives "Xlabel1" (the
// standard deviation), the mean, the highest and the lowest value as the
// bridge computes them, zeros left out when "IgnoreZeros" is set; with no
// value to count the legend says "no data". While the page is edited
// (beingEdited), the graph reads nothing.
class ProfileGraph {
  constructor(element, json, beingEdited = false) {
    const props = new Properties(json);
    this.tag = props.text('profileTagname');
    this.index = props.number('DIndex', 0);
    this.boxes = Math.max(1, Math.floor(props.number('NbrDBXs', 200)));
    this.swapData = props.flag('SwapData');
    this.swapFrame = props.flag('SwapFrame');
    this.label = props.text('Xlabel1', 'dev');
    this.values = [];
    this.frozen = false;
    this.reading = false;
    this.again = false;
    this.bridge = null;

    this.frame = new GraphFrame(element, props);
    if (props.flag('enableFrozenBtn')) {
      const button = this.frame.addButton('Freeze', () => {
        this.frozen = !this.frozen;
        button.textContent = this.frozen ? 'Run' : 'Freeze';
        if (!this.frozen)
          this.read();
      });
    }
    this.draw();
    if (beingEdited)
      return;

    Platform.onChange(this.tag, () => this.read());
    Platform.ready(bridge => {
      this.bridge = bridge;
      this.read();
    });
  }

  // Number of databoxes drawn last time.
  get drawn() {
    return this.frame.drawn;
  }

  // One read at a time; changes that arrive meanwhile give one more read.
  read() {
    if (!this.bridge || this.tag === '' || this.frozen)
      return;
    if (this.reading) {
      this.again = true;
      return;
    }
    this.reading = true;
    this.bridge.getValues(this.tag, all => {
      const values = (Array.isArray(all) ? all : []).slice(this.index, this.index + this.boxes).map(Number);
      this.values = this.swapData ? values.reverse() : values;
      this.draw();
      this.readStatistics();
      this.reading = false;
      if (this.again) {
        this.again = false;
        this.read();
      }
    });
  }

  readStatistics() {
    // Statistics of nothing are no zeros.
    const counted = this.values.filter(v => Number.isFinite(v) && !(this.frame.ignoreZeros && v === 0));
    if (counted.length === 0) {
      this.frame.legend.textContent = `${this.label} ---   no data`;
      return;
    }
    const method = this.frame.ignoreZeros ? 'getStats' : 'getStatsWithZero';
    this.bridge[method](this.tag, this.index, this.boxes, stats => {
      if (!Array.isArray(stats) || stats.length < 4)
        return;
      const [variance, mean, highest, lowest] = stats.map(Number);
      const f = value => this.frame.format(value);
      this.frame.legend.textContent = `${this.label} ${f(Math.sqrt(Math.max(variance, 0)))}   `
        + `mean ${f(mean)}   max ${f(highest)}   min ${f(lowest)}`;
    });
  }

  draw() {
    const n = this.boxes;
    const place = i => (this.swapFrame ? n - i - 0.5 : i + 0.5);
    this.frame.draw({
      points: this.values.map((y, i) => ({ x: place(i), y })),
      xMin: 0,
      xMax: n,
      width: 1,
      xLabel: x => String(Math.round(this.swapFrame ? n - x : x)),
    });
  }
}
