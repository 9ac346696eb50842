// Run-time element objects of the display pages. Each live element is a div
// of class "SWidget" or "SGraph" whose script constructs
//   var <id> = new STagObject('<id>', { ...element properties... });
// The object keeps the id, the property object and the element (as the edit
// mode's element objects do) and draws the element by its tag key:
//   tagname          value widget           (valuewidget.js)
//   profileTagname   profile graph          (profilegraph.js)
//   tndTagname       trend graph            (trendgraph.js)
// Other graph kinds (colour map, average profile, CD actuator) are named in
// the element but not drawn.
function STagObject(id, jsonObj) {
  this.uniqueId = id;
  this.json = jsonObj || {};
  this.element = document.getElementById(id);
  this.IsTemplateObj = this.json.IsTemplateObj === true ? true : 0;
  const tag = key => (typeof this.json[key] === 'string' ? this.json[key] : null);
  this.tagname = tag('tagname');
  this.profileTagname = tag('profileTagname');
  this.tndTagname = tag('tndTagname');
  this.CDActuatorTagname = tag('CDActuatorTagname');
  this.CDActuatorSPTagname = tag('CDActuatorSPTagname');
  this.colorMapTagname = tag('colorMapTagname');
  this.avgProfileTagname = tag('avgProfileTagname');
  this.view = null;
  if (!this.element || this.IsTemplateObj)
    return;

  if (this.tagname)
    this.view = new ValueWidget(this.element, this.json);
  else if (this.profileTagname)
    this.view = new ProfileGraph(this.element, this.json);
  else if (this.tndTagname)
    this.view = new TrendGraph(this.element, this.json);
  else
    this.element.textContent = 'This kind of graph is not drawn here: '
      + (this.colorMapTagname || this.avgProfileTagname || this.CDActuatorTagname || '(no tag)');
}
