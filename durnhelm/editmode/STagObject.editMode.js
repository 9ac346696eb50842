// Element objects of a display page while the browser edits it: a click on
// an element selects it, a double-click asks the browser to edit its
// properties. The page is not drawn live in edit mode.
console.log("load ok");

var platformConnection = null;

setTimeout(function () {
    try {
        new QWebChannel(qt.webChannelTransport, function (channel) {
            platformConnection = channel.objects.platformConnection;
            if (typeof platformConnection !== "object" || platformConnection === null) {
                platformConnection = null;
                console.log("Establish Bridge Failed");
            }
        });
    } catch (e) {
        platformConnection = null;
        console.log("Establish Bridge Failed");
    }
}, 5);

function STagObject(id, jsonObj) {
    var self = this;
    var json = (typeof jsonObj === "object" && jsonObj !== null) ? jsonObj : {};
    function tag(key) {
        return typeof json[key] === "string" ? json[key] : null;
    }
    this.uniqueId = id;
    this.json = jsonObj;
    this.element = document.getElementById(id);
    this.IsTemplateObj = json.IsTemplateObj ? json.IsTemplateObj : 0;
    this.tagname = tag("tagname");
    this.profileTagname = tag("profileTagname");
    this.tndTagname = tag("tndTagname");
    this.CDActuatorTagname = tag("CDActuatorTagname");
    this.CDActuatorSPTagname = tag("CDActuatorSPTagname");
    this.colorMapTagname = tag("colorMapTagname");
    this.avgProfileTagname = tag("avgProfileTagname");
    if (!this.element || this.IsTemplateObj)
        return;
    this.element.addEventListener("click", function () {
        if (platformConnection)
            platformConnection.selectedHtmlElement(self.uniqueId);
    });
    this.element.addEventListener("dblclick", function () {
        if (!platformConnection)
            return;
        if (self.tagname)
            platformConnection.sWidgetProperty(self.json);
        else if (self.profileTagname || self.CDActuatorTagname || self.tndTagname || self.colorMapTagname
                 || self.avgProfileTagname)
            platformConnection.sGraphProperty(self.json);
    });
}
