<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US" sourcelanguage="zh_CN">
<context>
    <name>AddTaskDlg</name>
    <message>
        <source>添加PRT/PRN文件</source>
        <translation>Add PRT/PRN file</translation>
    </message>
    <message>
        <source>添加左工位文件</source>
        <translation>Add left flatbed file</translation>
    </message>
    <message>
        <source>添加右工位文件</source>
        <translation>Add right flatbed file</translation>
    </message>
    <message>
        <source>份数</source>
        <translation>Copies</translation>
    </message>
    <message>
        <source>确认添加</source>
        <translation>Add</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>打开PRN文件</source>
        <translation>Open PRN file</translation>
    </message>
    <message>
        <source>每个文件的XDPI或YDPI不一致</source>
        <translation>The files differ in XDPI or YDPI</translation>
    </message>
    <message>
        <source>文件颜色数不一致</source>
        <translation>The files have different color counts</translation>
    </message>
    <message>
        <source>文件宽度过小</source>
        <translation>File width too small</translation>
    </message>
    <message>
        <source>台板参数无效</source>
        <translation>Invalid flatbed parameters</translation>
    </message>
    <message>
        <source>台板中心间距过小、图片过大!</source>
        <translation>Flatbed spacing too small or image too large!</translation>
    </message>
    <message>
        <source>创建文件失败</source>
        <translation>Failed to create the file</translation>
    </message>
    <message>
        <source>无法打开文件</source>
        <translation>it cannot be opened</translation>
    </message>
    <message>
        <source>文件是空的</source>
        <translation>it is empty</translation>
    </message>
    <message>
        <source>文件比PRN文件头还短</source>
        <translation>it is shorter than a PRN header</translation>
    </message>
    <message>
        <source>文件头与文件内容不符</source>
        <translation>its header does not match its contents</translation>
    </message>
    <message>
        <source>未知的文件格式</source>
        <translation>unknown file format</translation>
    </message>
    <message>
        <source>无法读取文件%1：%2</source>
        <translation>Cannot read the file %1: %2</translation>
    </message>
    <message>
        <source>两个文件的每像素位数不一致</source>
        <translation>The two files differ in bits per pixel</translation>
    </message>
    <message>
        <source>缺少左工位和右工位文件</source>
        <translation>The left and right flatbed files are missing</translation>
    </message>
    <message>
        <source>缺少左工位文件</source>
        <translation>The left flatbed file is missing</translation>
    </message>
    <message>
        <source>缺少右工位文件</source>
        <translation>The right flatbed file is missing</translation>
    </message>
</context>
<context>
    <name>AlignDialog</name>
    <message>
        <source>Dialog</source>
        <translation>Calibration</translation>
    </message>
    <message>
        <source>校准图案</source>
        <translation>Pattern</translation>
    </message>
    <message>
        <source>机构校准</source>
        <translation>Mech. Align</translation>
    </message>
    <message>
        <source>打印材质</source>
        <translation>Media type</translation>
    </message>
    <message>
        <source>专用纸01</source>
        <translation>Special paper 01</translation>
    </message>
    <message>
        <source>专用纸02</source>
        <translation>Special paper 02</translation>
    </message>
    <message>
        <source>玻离01</source>
        <translation>Glass 01</translation>
    </message>
    <message>
        <source>玻离02</source>
        <translation>Glass 02</translation>
    </message>
    <message>
        <source>打印机构垂直校准图案</source>
        <translation>Print mech. vert. pattern</translation>
    </message>
    <message>
        <source>打印喷嘴测试图案</source>
        <translation>Print nozzle check</translation>
    </message>
    <message>
        <source>打印水平线校准图案</source>
        <translation>Print horiz. line pattern</translation>
    </message>
    <message>
        <source>打印插补校准图案</source>
        <translation>Print interleave pattern</translation>
    </message>
    <message>
        <source>双向校准</source>
        <translation>Bidirectional Align</translation>
    </message>
    <message>
        <source>双向系数</source>
        <translation>Bidirectional value</translation>
    </message>
    <message>
        <source>打印双向校准图案</source>
        <translation>Print bidirectional pattern</translation>
    </message>
    <message>
        <source>保存</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>上图所示为参数准确</source>
        <translation>The picture above shows a correct value</translation>
    </message>
    <message>
        <source>上图所示为数值不准，如图在&quot;+5&quot;处对齐,则需要将双向校准参数在原值的基础上+5,再次打印双向校准图案确认在&quot;0&quot;位置对齐

注意：不同打印速度对应不同双向参数！！！</source>
        <translation>The picture above shows a wrong value: the lines meet at &quot;+5&quot;, so add 5 to the bidirectional value and print the bidirectional pattern again to confirm they meet at &quot;0&quot;.

Note: each print speed has its own bidirectional value!</translation>
    </message>
    <message>
        <source>步进校准</source>
        <translation>Step Align</translation>
    </message>
    <message>
        <source>选择台板</source>
        <translation>Flatbed</translation>
    </message>
    <message>
        <source>打印步进校准图案</source>
        <translation>Print step pattern</translation>
    </message>
    <message>
        <source>实测距离mm</source>
        <translation>Measured (mm)</translation>
    </message>
    <message>
        <source>计算</source>
        <translation>Calculate</translation>
    </message>
    <message>
        <source>打印步进微调校准图案</source>
        <translation>Print step fine pattern</translation>
    </message>
    <message>
        <source>补偿系数</source>
        <translation>Fine factor</translation>
    </message>
    <message>
        <source>步进系数</source>
        <translation>Step factor</translation>
    </message>
    <message>
        <source>设定距离mm</source>
        <translation>Set distance (mm)</translation>
    </message>
    <message>
        <source>1.点击&quot;打印步进校准图案&quot;打印图案

2.用尺子测量图形高度，单位为mm，输入距离文本框中，点击&quot;计算&quot;

3.点击&quot;打印步进微调图案&quot;,观察交叉线重叠处加减相应系数,输入到微调系数中,点击&quot;计算校准系数&quot;

4.可以重新打印校准图案验证计算结果,最后点击&quot;保存&quot;</source>
        <translation>1. Click &quot;Print step pattern&quot; to print the pattern.

2. Measure the pattern height with a ruler in mm, enter it as the distance and click &quot;Calculate&quot;.

3. Click &quot;Print step fine pattern&quot;, read the offset where the crossing lines overlap and enter it as the fine factor, then click &quot;Calculate factor&quot;.

4. Print the pattern again to verify the result, then click &quot;Save&quot;.</translation>
    </message>
    <message>
        <source>头垂直校准</source>
        <translation>Head Vert. Align</translation>
    </message>
    <message>
        <source>垂直间距</source>
        <translation>Vertical spacing</translation>
    </message>
    <message>
        <source>打印垂直间距校准图案</source>
        <translation>Print vert. spacing pattern</translation>
    </message>
    <message>
        <source>垂直重叠孔</source>
        <translation>Vertical overlap nozzles</translation>
    </message>
    <message>
        <source>打印垂直重叠孔校准图案</source>
        <translation>Print vert. overlap pattern</translation>
    </message>
    <message>
        <source>头水平校准</source>
        <translation>Head Horiz. Align</translation>
    </message>
    <message>
        <source>水平间距左校准</source>
        <translation>Horiz. spacing left</translation>
    </message>
    <message>
        <source>打印水平间距左校准</source>
        <translation>Print horiz. spacing left</translation>
    </message>
    <message>
        <source>水平间距右校准</source>
        <translation>Horiz. spacing right</translation>
    </message>
    <message>
        <source>打印水平间距右校准</source>
        <translation>Print horiz. spacing right</translation>
    </message>
    <message>
        <source>套色校准</source>
        <translation>Color Reg.</translation>
    </message>
    <message>
        <source>左套色</source>
        <translation>Left color reg.</translation>
    </message>
    <message>
        <source>右套色</source>
        <translation>Right color reg.</translation>
    </message>
    <message>
        <source>打印左套色校准图案</source>
        <translation>Print left color reg. pattern</translation>
    </message>
    <message>
        <source>打印右套色校准图案</source>
        <translation>Print right color reg. pattern</translation>
    </message>
    <message>
        <source>屏蔽喷孔</source>
        <translation>Mask nozzles</translation>
    </message>
    <message>
        <source>喷头断针</source>
        <translation>Broken nozzles</translation>
    </message>
    <message>
        <source>校准向导</source>
        <translation>Calibration</translation>
    </message>
    <message>
        <source>右台板</source>
        <translation>Right flatbed</translation>
    </message>
    <message>
        <source>左台板</source>
        <translation>Left flatbed</translation>
    </message>
    <message>
        <source>颜色</source>
        <translation>Color</translation>
    </message>
    <message>
        <source>align.head.chro 数据长度不正确</source>
        <translation>align.head.chro has a wrong data length</translation>
    </message>
    <message>
        <source>保存成功</source>
        <translation>Save OK</translation>
    </message>
    <message>
        <source>保存参数失败</source>
        <translation>Failed to save parameter</translation>
    </message>
    <message>
        <source>操作失败</source>
        <translation>Operation failed</translation>
    </message>
    <message>
        <source>保存失败</source>
        <translation>Save failed</translation>
    </message>
    <message>
        <source>读取参数失败</source>
        <translation>Failed to read parameter</translation>
    </message>
    <message>
        <source>喷头%1</source>
        <translation>Head %1</translation>
    </message>
    <message>
        <source>台板%1</source>
        <translation>Flatbed %1</translation>
    </message>
    <message>
        <source>保存参数失败%1</source>
        <translation>Failed to save parameters (%1)</translation>
    </message>
</context>
<context>
    <name>ChooseHeadDlg</name>
    <message>
        <source>Dialog</source>
        <translation>Select Heads</translation>
    </message>
    <message>
        <source>选择喷头:</source>
        <translation>Heads:</translation>
    </message>
    <message>
        <source>1</source>
        <translation>1</translation>
    </message>
    <message>
        <source>2</source>
        <translation>2</translation>
    </message>
    <message>
        <source>3</source>
        <translation>3</translation>
    </message>
    <message>
        <source>4</source>
        <translation>4</translation>
    </message>
    <message>
        <source>全选</source>
        <translation>All</translation>
    </message>
    <message>
        <source>确认</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>最少选择一个喷头</source>
        <translation>Select at least one head</translation>
    </message>
    <message>
        <source>选择喷头</source>
        <translation>Select Heads</translation>
    </message>
</context>
<context>
    <name>ControlDialog</name>
    <message>
        <source>Dialog</source>
        <translation>Motion</translation>
    </message>
    <message>
        <source>小车和平台运动控制</source>
        <translation>Carriage and Table Motion</translation>
    </message>
    <message>
        <source>平台速度</source>
        <translation>Table speed</translation>
    </message>
    <message>
        <source>IPS</source>
        <translation>IPS</translation>
    </message>
    <message>
        <source>小车速度</source>
        <translation>Carriage speed</translation>
    </message>
    <message>
        <source>退纸</source>
        <translation>Back</translation>
    </message>
    <message>
        <source>小车左移</source>
        <translation>Carriage left</translation>
    </message>
    <message>
        <source>回仓</source>
        <translation>Home</translation>
    </message>
    <message>
        <source>小车右移</source>
        <translation>Carriage right</translation>
    </message>
    <message>
        <source>设为墨栈起点</source>
        <translation>Set as station origin</translation>
    </message>
    <message>
        <source>进纸</source>
        <translation>Feed</translation>
    </message>
    <message>
        <source>设为打印起点</source>
        <translation>Set as print origin</translation>
    </message>
    <message>
        <source>墨站控制</source>
        <translation>Ink Station</translation>
    </message>
    <message>
        <source>速度</source>
        <translation>Speed</translation>
    </message>
    <message>
        <source>%</source>
        <translation>%</translation>
    </message>
    <message>
        <source>上移</source>
        <translation>Up</translation>
    </message>
    <message>
        <source>下移</source>
        <translation>Down</translation>
    </message>
    <message>
        <source>移动至</source>
        <translation>Move to</translation>
    </message>
    <message>
        <source>脉冲</source>
        <translation>Pulses</translation>
    </message>
    <message>
        <source>移动</source>
        <translation>Move</translation>
    </message>
    <message>
        <source>移动到指定位置</source>
        <translation>Move to position</translation>
    </message>
    <message>
        <source>X方向速度</source>
        <translation>X speed</translation>
    </message>
    <message>
        <source>X方向位置</source>
        <translation>X position</translation>
    </message>
    <message>
        <source>mm</source>
        <translation>mm</translation>
    </message>
    <message>
        <source>Y方向速度</source>
        <translation>Y speed</translation>
    </message>
    <message>
        <source>Y方向位置</source>
        <translation>Y position</translation>
    </message>
    <message>
        <source>设置打印起始位置</source>
        <translation>Set print start position</translation>
    </message>
    <message>
        <source>保存</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>获取当前的位置</source>
        <translation>Get current position</translation>
    </message>
    <message>
        <source>打印起始位置</source>
        <translation>Print start position</translation>
    </message>
    <message>
        <source>当前小车位置</source>
        <translation>Carriage position</translation>
    </message>
    <message>
        <source>X方向最大最小打印位置</source>
        <translation>X print range</translation>
    </message>
    <message>
        <source>最小位置</source>
        <translation>Min position</translation>
    </message>
    <message>
        <source>最大位置</source>
        <translation>Max position</translation>
    </message>
    <message>
        <source>获取位置</source>
        <translation>Get position</translation>
    </message>
    <message>
        <source>设为打印起点失败</source>
        <translation>Failed to set the print origin</translation>
    </message>
    <message>
        <source>保存X起点失败</source>
        <translation>Failed to save print start X</translation>
    </message>
    <message>
        <source>保存Y起点失败</source>
        <translation>Failed to save print start Y</translation>
    </message>
    <message>
        <source>移动墨站成功 </source>
        <translation>Ink station moved </translation>
    </message>
    <message>
        <source>移动墨站失败 </source>
        <translation>Failed to move the ink station </translation>
    </message>
    <message>
        <source>获取位置失败</source>
        <translation>Failed to get the position</translation>
    </message>
    <message>
        <source>获取位置成功</source>
        <translation>Position read</translation>
    </message>
    <message>
        <source>X方向移动失败</source>
        <translation>X move failed</translation>
    </message>
    <message>
        <source>Y方向移动失败</source>
        <translation>Y move failed</translation>
    </message>
    <message>
        <source>回仓失败</source>
        <translation>Home failed</translation>
    </message>
</context>
<context>
    <name>EkBandweave</name>
    <message>
        <source>错误</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>无法加载打印格式库：
%1</source>
        <translation>Cannot load the print format library:
%1</translation>
    </message>
</context>
<context>
    <name>EkJobGate</name>
    <message>
        <source>警告</source>
        <translation>Warning</translation>
    </message>
    <message>
        <source>正在打印，请先结束打印。</source>
        <translation>A print is running. End it first.</translation>
    </message>
</context>
<context>
    <name>EkNetworkLibrary</name>
    <message>
        <source>错误</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>无法加载网络库：
%1</source>
        <translation>Cannot load the network library:
%1</translation>
    </message>
</context>
<context>
    <name>EkPattern</name>
    <message>
        <source>提醒</source>
        <translation>Notice</translation>
    </message>
    <message>
        <source>测试图案正在打印，请等待它结束。</source>
        <translation>A test pattern is printing. Wait for it to end.</translation>
    </message>
    <message>
        <source>板卡还没有回应上一个任务的停止或暂停命令，测试图案未打印。</source>
        <translation>The board has not yet answered the last job&apos;s stop or pause; the test pattern was not printed.</translation>
    </message>
    <message>
        <source>另一个打印任务（文件打印或Rip连接）正在进行，测试图案未打印。</source>
        <translation>Another print (a file print or a RIP connection) is running; the test pattern was not printed.</translation>
    </message>
    <message>
        <source>测试图案</source>
        <translation>Test pattern</translation>
    </message>
</context>
<context>
    <name>EkPrintMod</name>
    <message>
        <source>提醒</source>
        <translation>Notice</translation>
    </message>
    <message>
        <source>打印模式的 %1 为 %2，不能小于 0，无法打印</source>
        <translation>The print mode&apos;s %1 is %2; it cannot be below 0. Nothing was printed.</translation>
    </message>
    <message>
        <source>打印模式的 %1 为 %2，不是它的 %3 个墨组之一，无法打印</source>
        <translation>The print mode&apos;s %1 is %2, which is not one of its %3 ink groups. Nothing was printed.</translation>
    </message>
    <message>
        <source>打印模式的 %1 为 %2，不能大于 %3，无法打印</source>
        <translation>The print mode&apos;s %1 is %2; it cannot be above %3. Nothing was printed.</translation>
    </message>
</context>
<context>
    <name>EkPrintPro</name>
    <message>
        <source>打印模式 %1 所选的喷头不打印文件的任何颜色平面（文件有 %2 个），打印不会出墨，无法打印</source>
        <translation>The selected heads of print mode %1 print none of the file&apos;s %2 color planes, so the print would put down no ink. Nothing was printed.</translation>
    </message>
    <message>
        <source>没有选择喷头：打印模式 %1 的喷头都被排除了，打印不会出墨，无法打印</source>
        <translation>No head selected: every head of print mode %1 is left out, so the print would put down no ink. Nothing was printed.</translation>
    </message>
    <message>
        <source>选择喷头选了喷头%1，打印模式 %2 只有 %3 个喷头，无法打印</source>
        <translation>Heads: head %1 is selected, but print mode %2 has only %3 heads. Nothing was printed.</translation>
    </message>
    <message>
        <source>板卡%1没有建立打印任务，打印已停止</source>
        <translation>Board %1 did not create the print job; the print was stopped.</translation>
    </message>
    <message>
        <source>板卡%1没有开始打印，打印已停止</source>
        <translation>Board %1 did not start printing; the print was stopped.</translation>
    </message>
    <message>
        <source>板卡%1没有接收打印数据，打印已停止</source>
        <translation>Board %1 did not take the print data; the print was stopped.</translation>
    </message>
    <message>
        <source>板卡%1没有确认打印结束</source>
        <translation>Board %1 did not confirm the end of the print.</translation>
    </message>
    <message>
        <source>打印数据的图像太长，超出打印范围，打印已停止</source>
        <translation>The print data&apos;s image is too long for the print range; the print was stopped.</translation>
    </message>
    <message>
        <source>提醒</source>
        <translation>Notice</translation>
    </message>
    <message>
        <source>打印机未联机，请先联机</source>
        <translation>The printer is not connected. Please connect first.</translation>
    </message>
    <message>
        <source>墨水顺序使喷头%1的第%2个颜色使用墨组 %3，不是打印模式的 %4 个墨组之一，无法打印</source>
        <translation>The ink order gives color %2 of Head %1 ink group %3, which is not one of the print mode&apos;s %4 ink groups. Nothing was printed.</translation>
    </message>
    <message>
        <source>打印模式 %1 每个喷头每列需要 %2 字节数据，板卡的喷头类型 %3 没有已知的每列字节数，无法打印</source>
        <translation>Print mode %1 needs %2 bytes of data a column for each head; the board&apos;s head type %3 has no known column size. Nothing was printed.</translation>
    </message>
    <message>
        <source>打印模式 %1 每个喷头每列需要 %2 字节数据，板卡的喷头类型 %3 每列只能装 %4 字节，无法打印</source>
        <translation>Print mode %1 needs %2 bytes of data a column for each head; the board&apos;s head type %3 carries only %4 bytes a column. Nothing was printed.</translation>
    </message>
    <message>
        <source>颜色平面 %1</source>
        <translation>color plane %1</translation>
    </message>
    <message>
        <source>%1（颜色平面 %2）</source>
        <translation>%1 (color plane %2)</translation>
    </message>
    <message>
        <source>提示</source>
        <translation>Tip</translation>
    </message>
    <message>
        <source>打印文件只有 %1 个颜色平面，以下颜色没有数据，不会打印：%2</source>
        <translation>The print file has only %1 color planes. These colors have no data and will print nothing: %2</translation>
    </message>
    <message>
        <source>、</source>
        <translation>, </translation>
    </message>
    <message>
        <source>错误</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>板卡数量错误！
请检查打印方式。</source>
        <translation>Board size error!
Please check print method.</translation>
    </message>
    <message>
        <source>%1未能开始打印：
%2</source>
        <translation>%1 did not start printing:
%2</translation>
    </message>
    <message>
        <source>板卡还没有回应上一个任务的停止或暂停命令，请稍后再打印</source>
        <translation>The board has not yet answered the last job&apos;s stop or pause. Print again in a moment.</translation>
    </message>
    <message>
        <source>另一个打印任务正在进行</source>
        <translation>another print is running</translation>
    </message>
    <message>
        <source>打印模式文件 %1 无法读取</source>
        <translation>The print mode file %1 cannot be read.</translation>
    </message>
    <message>
        <source>打印参数文件 %1 无法读取</source>
        <translation>The print parameter file %1 cannot be read.</translation>
    </message>
    <message>
        <source>台板%1没有步进基准值（align.step.base），请先校准步进</source>
        <translation>Flatbed %1 has no step factor (align.step.base). Calibrate the step first.</translation>
    </message>
    <message>
        <source>排版库不接受这个打印任务的参数</source>
        <translation>The pass/format library did not take this print&apos;s settings.</translation>
    </message>
    <message>
        <source>打印数据的分辨率为0，无法打印</source>
        <translation>The print data&apos;s resolution is 0. Nothing was printed.</translation>
    </message>
    <message>
        <source>打印数据的图像太宽，超出打印范围</source>
        <translation>The print data&apos;s image is too wide for the print range.</translation>
    </message>
    <message>
        <source>打印模式或喷头垂直间距（align.vert.space）不全，无法算出打印的Y起点</source>
        <translation>The print mode or the heads&apos; vertical spacing (align.vert.space) is incomplete: the print&apos;s Y start cannot be worked out.</translation>
    </message>
    <message>
        <source>打印位置超出范围</source>
        <translation>the print position is out of range</translation>
    </message>
    <message>
        <source>打印速度档位 %1 没有双向对齐值（align.step.dir 只有 %2 个值）</source>
        <translation>Print speed %1 has no bidirectional alignment value (align.step.dir holds %2 values).</translation>
    </message>
    <message>
        <source>打印方向 %1 无效</source>
        <translation>Print direction %1 is not valid.</translation>
    </message>
    <message>
        <source>文件的Y分辨率 %1 低于打印模式的Y分辨率 %2，这个打印配置不能打印此文件</source>
        <translation>The file&apos;s Y resolution %1 is below the print mode&apos;s Y resolution %2. This print configuration cannot print the file.</translation>
    </message>
    <message>
        <source>打印数据没有文件头</source>
        <translation>The print data has no file header.</translation>
    </message>
    <message>
        <source>文件有 %1 个颜色平面，超过可打印的 %2 个</source>
        <translation>The file has %1 color planes, more than the %2 that can be printed.</translation>
    </message>
    <message>
        <source>打印模式的 passXDPI 为 %1，passYDPI 为 %2，无法打印</source>
        <translation>The print mode&apos;s passXDPI is %1 and its passYDPI %2. Nothing was printed.</translation>
    </message>
    <message>
        <source>打印模式的 headColors 为 %1，无法打印</source>
        <translation>The print mode&apos;s headColors is %1. Nothing was printed.</translation>
    </message>
    <message>
        <source>打印颜色数 %1 超过 %2，无法打印</source>
        <translation>The print&apos;s color count %1 is above %2. Nothing was printed.</translation>
    </message>
    <message>
        <source>打印模式的 inkGroupYCoverRange 为 %1，大于喷头高度 headHeight %2，无法打印</source>
        <translation>The print mode&apos;s inkGroupYCoverRange %1 is larger than the head height headHeight %2. Nothing was printed.</translation>
    </message>
    <message>
        <source>文件的X分辨率 %1 高于打印模式X分辨率 %2 的两倍，这个打印配置不能打印此文件</source>
        <translation>The file&apos;s X resolution %1 is more than twice the print mode&apos;s X resolution %2. This print configuration cannot print the file.</translation>
    </message>
    <message>
        <source>内存不足，无法打印</source>
        <translation>Not enough memory. Nothing was printed.</translation>
    </message>
    <message>
        <source>本次打印</source>
        <translation>This print</translation>
    </message>
    <message>
        <source>打印速度档位 %1 不在这个分辨率的打印速度之中</source>
        <translation>Print speed %1 is not one of this resolution&apos;s print speeds.</translation>
    </message>
    <message>
        <source>打印模式的 reserveSlices 为 %1，喷头类型 %2 的打印数据放不下</source>
        <translation>The print mode&apos;s reserveSlices %1 leaves no room for the print data of head type %2.</translation>
    </message>
</context>
<context>
    <name>EkPrintTask</name>
    <message>
        <source>文件 %1</source>
        <translation>File %1</translation>
    </message>
    <message>
        <source>文件无法读取，或者不是完整的PRN文件</source>
        <translation>The file cannot be read, or it is not a whole PRN file.</translation>
    </message>
    <message>
        <source>文件头的分辨率、每行字节数或颜色数为0，无法打印</source>
        <translation>The file header gives a resolution, bytes per line or color count of 0. Nothing was printed.</translation>
    </message>
    <message>
        <source>份数间距超出范围</source>
        <translation>The copy spacing is out of range.</translation>
    </message>
    <message>
        <source>横向份数太多，一行放不下</source>
        <translation>Too many copies across to fit a line.</translation>
    </message>
    <message>
        <source>纵向份数太多，超出打印高度</source>
        <translation>Too many copies down for the print height.</translation>
    </message>
    <message>
        <source>内存不足，无法打印</source>
        <translation>Not enough memory. Nothing was printed.</translation>
    </message>
</context>
<context>
    <name>EkPrnFile</name>
    <message>
        <source>文件不完整</source>
        <translation>Incomplete file</translation>
    </message>
</context>
<context>
    <name>EkPrnToBmp</name>
    <message>
        <source>找不到文件</source>
        <translation>File not found</translation>
    </message>
    <message>
        <source>文件头读取失败 %1,%2,%3</source>
        <translation>File header failure %1,%2,%3</translation>
    </message>
    <message>
        <source>正在生成另一个预览</source>
        <translation>Another preview is being made</translation>
    </message>
    <message>
        <source>文件不完整</source>
        <translation>Incomplete file</translation>
    </message>
</context>
<context>
    <name>EngineerDlg</name>
    <message>
        <source>Dialog</source>
        <translation>Mech. Align</translation>
    </message>
    <message>
        <source>高级设置</source>
        <translation>Adv. Setting</translation>
    </message>
    <message>
        <source>空打距离:</source>
        <translation>Blank.dis:</translation>
    </message>
    <message>
        <source>平台复位:</source>
        <translation>Plat.reset:</translation>
    </message>
    <message>
        <source>开启</source>
        <translation>open</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>close</translation>
    </message>
    <message>
        <source>跳白:</source>
        <translation>Ignore.blank:</translation>
    </message>
    <message>
        <source>电压调整:</source>
        <translation>Vol.adjust:</translation>
    </message>
    <message>
        <source>电压类型:</source>
        <translation>Vol.type:</translation>
    </message>
    <message>
        <source>白墨比例:</source>
        <translation>White.ink.ratio:</translation>
    </message>
    <message>
        <source>白墨次数:</source>
        <translation>White.ink.num:</translation>
    </message>
    <message>
        <source>白墨墨序:</source>
        <translation>White.ink.sequence:</translation>
    </message>
    <message>
        <source>光油比例:</source>
        <translation>Gloss.oil.ratio:</translation>
    </message>
    <message>
        <source>光油次数:</source>
        <translation>Gloss.oil.num:</translation>
    </message>
    <message>
        <source>光油墨序:</source>
        <translation>Gloss.oil.sequence:</translation>
    </message>
    <message>
        <source>彩墨墨序:</source>
        <translation>color.ink.sequence:</translation>
    </message>
    <message>
        <source>保存</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>UV灯控制</source>
        <translation>UV lamp control</translation>
    </message>
    <message>
        <source>左灯右到左开偏移</source>
        <translation>L_Light.offset.R_L.On</translation>
    </message>
    <message>
        <source>左灯右到左关偏移</source>
        <translation>L_Light.offset.R_L.Off</translation>
    </message>
    <message>
        <source>左到右整体偏移</source>
        <translation>Overall.offset.L_R</translation>
    </message>
    <message>
        <source>右灯右到左开偏移</source>
        <translation>R_Light.offset.R_L.On</translation>
    </message>
    <message>
        <source>右灯右到左关偏移</source>
        <translation>R_Light.offset.R_L.Off</translation>
    </message>
    <message>
        <source>读取</source>
        <translation>read</translation>
    </message>
    <message>
        <source>UV灯开关</source>
        <translation>UV Light switch</translation>
    </message>
    <message>
        <source>右灯右到左关</source>
        <translation>R_Light.R_L.Off</translation>
    </message>
    <message>
        <source>右灯左到右关</source>
        <translation>R_Light.L_R.Off</translation>
    </message>
    <message>
        <source>左灯右到左关</source>
        <translation>L_Light.R_L.Off</translation>
    </message>
    <message>
        <source>左灯左到右关</source>
        <translation>L_Light.L_R.Off</translation>
    </message>
    <message>
        <source>光油右到左关</source>
        <translation>gloss.oil.R_L.Off</translation>
    </message>
    <message>
        <source>光油左到右关</source>
        <translation>gloss.oil.L_R.Off</translation>
    </message>
    <message>
        <source>台面宽度:</source>
        <translation>Table width:</translation>
    </message>
    <message>
        <source>快走纸距离cm:</source>
        <translation>Fast paper distance cm:</translation>
    </message>
    <message>
        <source>快走纸速度ips:</source>
        <translation>Fast.paper.speed.ips:</translation>
    </message>
    <message>
        <source>mm</source>
        <translation>mm</translation>
    </message>
    <message>
        <source>100%</source>
        <translation>100%</translation>
    </message>
    <message>
        <source>10%</source>
        <translation>10%</translation>
    </message>
    <message>
        <source>20%</source>
        <translation>20%</translation>
    </message>
    <message>
        <source>30%</source>
        <translation>30%</translation>
    </message>
    <message>
        <source>40%</source>
        <translation>40%</translation>
    </message>
    <message>
        <source>50%</source>
        <translation>50%</translation>
    </message>
    <message>
        <source>60%</source>
        <translation>60%</translation>
    </message>
    <message>
        <source>70%</source>
        <translation>70%</translation>
    </message>
    <message>
        <source>80%</source>
        <translation>80%</translation>
    </message>
    <message>
        <source>90%</source>
        <translation>90%</translation>
    </message>
    <message>
        <source>1Pass</source>
        <translation>1Pass</translation>
    </message>
    <message>
        <source>2Pass</source>
        <translation>2Pass</translation>
    </message>
    <message>
        <source>3Pass</source>
        <translation>3Pass</translation>
    </message>
    <message>
        <source>4Pass</source>
        <translation>4Pass</translation>
    </message>
    <message>
        <source>5Pass</source>
        <translation>5Pass</translation>
    </message>
</context>
<context>
    <name>KeptSettings</name>
    <message>
        <source>本机设置无法写入文件%1，已恢复原值</source>
        <translation>The console&apos;s settings could not be written to %1 and are back to their saved values</translation>
    </message>
    <message>
        <source>本机设置文件%1无法读取，已改名保留为%2；其中的设置在下次保存前为默认值</source>
        <translation>The console&apos;s settings file %1 could not be read and is kept as %2; its settings are the defaults until the next save</translation>
    </message>
    <message>
        <source>本机设置文件%1无法读取，也无法改名保留；其中的设置为默认值，本次运行不会覆盖该文件</source>
        <translation>The console&apos;s settings file %1 could not be read nor set aside; its settings are the defaults, and this run does not write over it</translation>
    </message>
    <message>
        <source>本机设置文件%1中以下设置的值不符合其定义，已改用默认值：%2</source>
        <translation>In the console&apos;s settings file %1 these settings hold values their definitions do not take; the defaults hold: %2</translation>
    </message>
    <message>
        <source>本机设置文件%1不是可读取的文件；其中的设置为默认值，保存时无法写入</source>
        <translation>The console settings file %1 is not a readable file; its settings are at their defaults, and a save cannot write it</translation>
    </message>
</context>
<context>
    <name>LanguageDlg</name>
    <message>
        <source>Dialog</source>
        <translation>Language</translation>
    </message>
    <message>
        <source>Select Your Language</source>
        <translation>Select Your Language</translation>
    </message>
    <message>
        <source>简体中文(中国)</source>
        <translation>简体中文(中国)</translation>
    </message>
    <message>
        <source>English(US)</source>
        <translation>English(US)</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>语言选择未能保存，下次启动时将再次询问</source>
        <translation>The language choice could not be saved; it will be asked again at the next start.</translation>
    </message>
</context>
<context>
    <name>MainDialog</name>
    <message>
        <source>请重启程序以使配置生效!</source>
        <translation>Please restart the program for the settings to take effect!</translation>
    </message>
    <message>
        <source>MainDialog</source>
        <translation>Vantrel</translation>
    </message>
    <message>
        <source>打印控制</source>
        <translation>Print Control</translation>
    </message>
    <message>
        <source>系统维护</source>
        <translation>Maintenance</translation>
    </message>
    <message>
        <source>校准向导</source>
        <translation>Calibration</translation>
    </message>
    <message>
        <source>高级设置</source>
        <translation>Adv. Setting</translation>
    </message>
    <message>
        <source>联机</source>
        <translation>Connect</translation>
    </message>
    <message>
        <source>喷嘴检查</source>
        <translation>Nozzle Check</translation>
    </message>
    <message>
        <source>自动清洗</source>
        <translation>Auto Clean</translation>
    </message>
    <message>
        <source>打开文件</source>
        <translation>Open File</translation>
    </message>
    <message>
        <source>开始打印</source>
        <translation>Print</translation>
    </message>
    <message>
        <source>暂停</source>
        <translation>Pause</translation>
    </message>
    <message>
        <source>继续</source>
        <translation>Resume</translation>
    </message>
    <message>
        <source>结束</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>左移</source>
        <translation>Left</translation>
    </message>
    <message>
        <source>右移</source>
        <translation>Right</translation>
    </message>
    <message>
        <source>车头回零</source>
        <translation>X Home</translation>
    </message>
    <message>
        <source>退纸</source>
        <translation>Back</translation>
    </message>
    <message>
        <source>进纸</source>
        <translation>Feed</translation>
    </message>
    <message>
        <source>打印起点</source>
        <translation>Origin</translation>
    </message>
    <message>
        <source>平台复位</source>
        <translation>Y Home</translation>
    </message>
    <message>
        <source>参数配置</source>
        <translation>Parameter Configuration</translation>
    </message>
    <message>
        <source>台板选择</source>
        <translation>Flatbed</translation>
    </message>
    <message>
        <source>左台板</source>
        <translation>Left flatbed</translation>
    </message>
    <message>
        <source>右台板</source>
        <translation>Right flatbed</translation>
    </message>
    <message>
        <source>上下定位</source>
        <translation>Z Pos</translation>
    </message>
    <message>
        <source>确认</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>上升</source>
        <translation>Up</translation>
    </message>
    <message>
        <source>下降</source>
        <translation>Down</translation>
    </message>
    <message>
        <source>单板模式</source>
        <translation>Single flatbed</translation>
    </message>
    <message>
        <source>即将开放，敬请期待！</source>
        <translation>Coming soon!</translation>
    </message>
    <message>
        <source>打印中,确定退出?</source>
        <translation>Printing. Exit anyway?</translation>
    </message>
    <message>
        <source>平台复位失败</source>
        <translation>Y Home failed</translation>
    </message>
    <message>
        <source>设置起点</source>
        <translation>Set Origin</translation>
    </message>
    <message>
        <source>请确认是否设置为起点?</source>
        <translation>Set this position as the origin?</translation>
    </message>
    <message>
        <source>保存成功</source>
        <translation>Save OK</translation>
    </message>
    <message>
        <source>保存失败</source>
        <translation>Save failed</translation>
    </message>
    <message>
        <source>Z轴升降定位异常！</source>
        <translation>Z axis positioning error!</translation>
    </message>
    <message>
        <source>写真</source>
        <translation>Roll</translation>
    </message>
    <message>
        <source>平板</source>
        <translation>Flatbed</translation>
    </message>
    <message>
        <source>双台板</source>
        <translation>Dual flatbed</translation>
    </message>
    <message>
        <source>单台板</source>
        <translation>Single flatbed</translation>
    </message>
    <message>
        <source>警告</source>
        <translation>Warning</translation>
    </message>
    <message>
        <source>未搜索到打印机</source>
        <translation>No printer found</translation>
    </message>
    <message>
        <source>一键打印</source>
        <translation>One-button print</translation>
    </message>
    <message>
        <source>联机(成功)</source>
        <translation>Connected</translation>
    </message>
    <message>
        <source>提示</source>
        <translation>Tip</translation>
    </message>
    <message>
        <source>网络配置成功</source>
        <translation>Printer connected</translation>
    </message>
    <message>
        <source>载体起点</source>
        <translation>Origin</translation>
    </message>
    <message>
        <source>退</source>
        <translation>Back</translation>
    </message>
    <message>
        <source>进</source>
        <translation>Feed</translation>
    </message>
    <message>
        <source>语言切换</source>
        <translation>Language</translation>
    </message>
    <message>
        <source>汉语</source>
        <translation>Simplified Chinese</translation>
    </message>
    <message>
        <source>英语</source>
        <translation>English</translation>
    </message>
    <message>
        <source>配置文件</source>
        <translation>Config File</translation>
    </message>
    <message>
        <source>导入配置</source>
        <translation>Import Config</translation>
    </message>
    <message>
        <source>导出配置</source>
        <translation>Export Config</translation>
    </message>
    <message>
        <source>数据库</source>
        <translation>Database</translation>
    </message>
    <message>
        <source>从数据库导入</source>
        <translation>Load from Database</translation>
    </message>
    <message>
        <source>保存至数据库</source>
        <translation>Save to Database</translation>
    </message>
    <message>
        <source>设备详情</source>
        <translation>Device Info</translation>
    </message>
    <message>
        <source>关于</source>
        <translation>About</translation>
    </message>
    <message>
        <source>请先联机</source>
        <translation>Please connect first</translation>
    </message>
    <message>
        <source>打开配置文件</source>
        <translation>Open configuration file</translation>
    </message>
    <message>
        <source>导入失败</source>
        <translation>Import failed</translation>
    </message>
    <message>
        <source>导入成功</source>
        <translation>Imported</translation>
    </message>
    <message>
        <source>保存配置文件</source>
        <translation>Save configuration file</translation>
    </message>
    <message>
        <source>读取参数失败</source>
        <translation>Failed to read parameter</translation>
    </message>
    <message>
        <source>导出成功</source>
        <translation>Exported</translation>
    </message>
    <message>
        <source>导出失败</source>
        <translation>Export failed</translation>
    </message>
    <message>
        <source>从数据库导入失败</source>
        <translation>Failed to load from the database</translation>
    </message>
    <message>
        <source>保存至数据库失败</source>
        <translation>Failed to save to the database</translation>
    </message>
    <message>
        <source>待机</source>
        <translation>Standby</translation>
    </message>
    <message>
        <source>打印中</source>
        <translation>Printing</translation>
    </message>
    <message>
        <source>打印暂停</source>
        <translation>Print paused</translation>
    </message>
    <message>
        <source>打印恢复</source>
        <translation>Print resumed</translation>
    </message>
    <message>
        <source>打印取消</source>
        <translation>Print canceled</translation>
    </message>
    <message>
        <source>打印机错误</source>
        <translation>Printer error</translation>
    </message>
    <message>
        <source>通信失败</source>
        <translation>Communication failed</translation>
    </message>
    <message>
        <source>暂停中</source>
        <translation>Paused</translation>
    </message>
    <message>
        <source>按键进行打印</source>
        <translation>Press the print button on the printer</translation>
    </message>
    <message>
        <source>小车: </source>
        <translation>Carriage: </translation>
    </message>
    <message>
        <source>平台1: </source>
        <translation>Table 1: </translation>
    </message>
    <message>
        <source>平台2: </source>
        <translation>Table 2: </translation>
    </message>
    <message>
        <source>高度:</source>
        <translation>Height:</translation>
    </message>
    <message>
        <source>%1准备就绪</source>
        <translation>%1 ready</translation>
    </message>
    <message>
        <source> mm</source>
        <translation> mm</translation>
    </message>
    <message>
        <source>提醒</source>
        <translation>Notice</translation>
    </message>
    <message>
        <source>导入失败,保存参数失败</source>
        <translation>Import failed: could not save the parameters</translation>
    </message>
    <message>
        <source>上下定位失败</source>
        <translation>Z positioning failed</translation>
    </message>
    <message>
        <source>自动清洗失败</source>
        <translation>Auto Clean failed</translation>
    </message>
    <message>
        <source>车头回零失败</source>
        <translation>X Home failed</translation>
    </message>
    <message>
        <source>台板%1导入失败,保存到下位机失败</source>
        <translation>Flatbed %1: import failed, could not save to the printer</translation>
    </message>
    <message>
        <source>其余设置已导入；以下设置的值不符合其定义，未导入，保持原值：%1</source>
        <translation>The other settings were imported; these hold values their definitions do not take, were not imported and keep their values: %1</translation>
    </message>
    <message>
        <source>导入失败：文件中没有本机可用的设置</source>
        <translation>Import failed: the file holds no setting this console can use</translation>
    </message>
    <message>
        <source>从数据库导入失败：数据库中没有本机可用的设置</source>
        <translation>Failed to load from the database: it holds no setting this console can use</translation>
    </message>
    <message>
        <source>从数据库导入成功</source>
        <translation>Loaded from the database</translation>
    </message>
    <message>
        <source>保存至数据库成功</source>
        <translation>Saved to the database</translation>
    </message>
</context>
<context>
    <name>MaintenanceDlg</name>
    <message>
        <source>Dialog</source>
        <translation>Maintenance</translation>
    </message>
    <message>
        <source>设备维护</source>
        <translation>Maintenance</translation>
    </message>
    <message>
        <source>自动清洗</source>
        <translation>Auto Clean</translation>
    </message>
    <message>
        <source>封头</source>
        <translation>Cap</translation>
    </message>
    <message>
        <source>手动压墨</source>
        <translation>Purge</translation>
    </message>
    <message>
        <source>结束手动压墨</source>
        <translation>Stop Purge</translation>
    </message>
    <message>
        <source>手动闪喷</source>
        <translation>Flash Spit</translation>
    </message>
    <message>
        <source>结束手动闪喷</source>
        <translation>Stop Spit</translation>
    </message>
    <message>
        <source>刮嘴</source>
        <translation>Wipe</translation>
    </message>
    <message>
        <source>暂停手动闪喷</source>
        <translation>Pause Spit</translation>
    </message>
    <message>
        <source>闪喷</source>
        <translation>Flash Spit</translation>
    </message>
    <message>
        <source>继续手动闪喷</source>
        <translation>Resume Spit</translation>
    </message>
    <message>
        <source>继续手动压墨</source>
        <translation>Resume Purge</translation>
    </message>
    <message>
        <source>暂停手动压墨</source>
        <translation>Pause Purge</translation>
    </message>
    <message>
        <source>运动控制</source>
        <translation>Motion</translation>
    </message>
    <message>
        <source>提示</source>
        <translation>Tip</translation>
    </message>
    <message>
        <source>提醒</source>
        <translation>Notice</translation>
    </message>
    <message>
        <source>Rip打印任务执行中,请先停止</source>
        <translation>A RIP print is running, stop it first</translation>
    </message>
    <message>
        <source>板卡正在打印,请等待打印结束</source>
        <translation>The boards are printing. Wait for the print to end.</translation>
    </message>
    <message>
        <source>手动压墨失败</source>
        <translation>Purge failed</translation>
    </message>
    <message>
        <source>暂停手动压墨失败</source>
        <translation>Pause Purge failed</translation>
    </message>
    <message>
        <source>继续手动压墨失败</source>
        <translation>Resume Purge failed</translation>
    </message>
    <message>
        <source>结束手动压墨失败</source>
        <translation>Stop Purge failed</translation>
    </message>
    <message>
        <source>手动闪喷失败</source>
        <translation>Flash Spit failed</translation>
    </message>
    <message>
        <source>暂停手动闪喷失败</source>
        <translation>Pause Spit failed</translation>
    </message>
    <message>
        <source>继续手动闪喷失败</source>
        <translation>Resume Spit failed</translation>
    </message>
    <message>
        <source>结束手动闪喷失败</source>
        <translation>Stop Spit failed</translation>
    </message>
    <message>
        <source>自动清洗失败</source>
        <translation>Auto Clean failed</translation>
    </message>
    <message>
        <source>封头失败</source>
        <translation>Cap failed</translation>
    </message>
    <message>
        <source>刮嘴失败</source>
        <translation>Wipe failed</translation>
    </message>
    <message>
        <source>Flash OK</source>
        <translation>Flash OK</translation>
    </message>
</context>
<context>
    <name>MessageDlg</name>
    <message>
        <source>Dialog</source>
        <translation>Message</translation>
    </message>
    <message>
        <source>要显示的信息</source>
        <translation>Message</translation>
    </message>
    <message>
        <source>是</source>
        <translation>Yes</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>MyLabel</name>
    <message>
        <source>错误信息</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>mm</source>
        <translation>mm</translation>
    </message>
    <message>
        <source>确认</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>原图</source>
        <translation>Original</translation>
    </message>
    <message>
        <source>另存为</source>
        <translation>Save As</translation>
    </message>
    <message>
        <source>x轴超过宽度</source>
        <translation>X exceeds the width</translation>
    </message>
    <message>
        <source>x轴不能设为负数</source>
        <translation>X cannot be negative</translation>
    </message>
    <message>
        <source>y轴超过高度</source>
        <translation>Y exceeds the height</translation>
    </message>
    <message>
        <source>y轴不能设为负数</source>
        <translation>Y cannot be negative</translation>
    </message>
    <message>
        <source>宽度超出图片宽度</source>
        <translation>Width exceeds the image width</translation>
    </message>
    <message>
        <source>高超出图片高度</source>
        <translation>Height exceeds the image height</translation>
    </message>
    <message>
        <source>高度不能为负数</source>
        <translation>Height cannot be negative</translation>
    </message>
    <message>
        <source>宽度不能为负数</source>
        <translation>Width cannot be negative</translation>
    </message>
    <message>
        <source>区域框选错误！</source>
        <translation>Invalid area selection!</translation>
    </message>
    <message>
        <source>Save As</source>
        <translation>Save As</translation>
    </message>
    <message>
        <source>Image Files (*.prn)</source>
        <translation>Image Files (*.prn)</translation>
    </message>
    <message>
        <source>保存失败</source>
        <translation>Save failed</translation>
    </message>
    <message>
        <source>无法读取文件%1：%2</source>
        <translation>Cannot read the file %1: %2</translation>
    </message>
</context>
<context>
    <name>ParamCheck</name>
    <message>
        <source>、</source>
        <translation>, </translation>
    </message>
    <message>
        <source>板卡报告的以下设置的值不是本机可选的值，未采用，仍按本机显示的值执行：%1</source>
        <translation>A board reports values for these settings that this console does not offer; they were not taken, and the values the console shows are in force: %1</translation>
    </message>
</context>
<context>
    <name>PrintControlDlg</name>
    <message>
        <source>图像预览</source>
        <translation>Preview</translation>
    </message>
    <message>
        <source>基础设置</source>
        <translation>Basic Settings</translation>
    </message>
    <message>
        <source>打印方向</source>
        <translation>Print direction</translation>
    </message>
    <message>
        <source>打印速度</source>
        <translation>Print speed</translation>
    </message>
    <message>
        <source>选择喷头</source>
        <translation>Heads</translation>
    </message>
    <message>
        <source>X偏移mm</source>
        <translation>X offset (mm)</translation>
    </message>
    <message>
        <source>羽化类型</source>
        <translation>Feathering type</translation>
    </message>
    <message>
        <source>羽化开关</source>
        <translation>Feathering</translation>
    </message>
    <message>
        <source>高增量</source>
        <translation>DPI boost</translation>
    </message>
    <message>
        <source>Y偏移mm</source>
        <translation>Y offset (mm)</translation>
    </message>
    <message>
        <source>羽化大小</source>
        <translation>Feathering size</translation>
    </message>
    <message>
        <source>%</source>
        <translation>%</translation>
    </message>
    <message>
        <source>保存</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>撤消</source>
        <translation>Undo</translation>
    </message>
    <message>
        <source>文件信息</source>
        <translation>File Info</translation>
    </message>
    <message>
        <source>文件路径:</source>
        <translation>Path:</translation>
    </message>
    <message>
        <source>颜色数:</source>
        <translation>Colors:</translation>
    </message>
    <message>
        <source>分辨率:</source>
        <translation>Resolution:</translation>
    </message>
    <message>
        <source>宽度:</source>
        <translation>Width:</translation>
    </message>
    <message>
        <source>高度:</source>
        <translation>Height:</translation>
    </message>
    <message>
        <source>图形大小:</source>
        <translation>Image size:</translation>
    </message>
    <message>
        <source>总份数:</source>
        <translation>Total copies:</translation>
    </message>
    <message>
        <source>状态信息</source>
        <translation>Status:</translation>
    </message>
    <message>
        <source>打印进度：</source>
        <translation>Progress:</translation>
    </message>
    <message>
        <source>打印单个任务</source>
        <translation>Print one task</translation>
    </message>
    <message>
        <source>一键打印模式</source>
        <translation>One-button mode</translation>
    </message>
    <message>
        <source>按从上往下顺序打印列表</source>
        <translation>Print the list from top to bottom</translation>
    </message>
    <message>
        <source>保存参数失败</source>
        <translation>Failed to save parameter</translation>
    </message>
    <message>
        <source>读取配置失败</source>
        <translation>Failed to read the configuration</translation>
    </message>
    <message>
        <source>%1MB(%2%3)</source>
        <translation>%1 MB (%2 %3)</translation>
    </message>
    <message>
        <source>字节</source>
        <translation>bytes</translation>
    </message>
    <message>
        <source>警告</source>
        <translation>Warning</translation>
    </message>
    <message>
        <source>新建prn转pic文件夹失败，无法进行预览窗口显示</source>
        <translation>Cannot create the preview folder, no preview</translation>
    </message>
    <message>
        <source>提醒</source>
        <translation>Notice</translation>
    </message>
    <message>
        <source>不支持当前分辨率的打印</source>
        <translation>This resolution cannot be printed</translation>
    </message>
    <message>
        <source>台板未就绪</source>
        <translation>Flatbed not ready</translation>
    </message>
    <message>
        <source>无打印任务</source>
        <translation>No print task</translation>
    </message>
    <message>
        <source>Rip打印任务执行中,请先停止</source>
        <translation>A RIP print is running, stop it first</translation>
    </message>
    <message>
        <source>请选中打印文件</source>
        <translation>Please select a print file</translation>
    </message>
    <message>
        <source>板卡还没有回应上一个任务的停止或暂停命令，请稍后再打印</source>
        <translation>The board has not yet answered the last job&apos;s stop or pause. Print again in a moment.</translation>
    </message>
    <message>
        <source>保存参数失败%1</source>
        <translation>Failed to save parameters (%1)</translation>
    </message>
    <message>
        <source>台板%1</source>
        <translation>Flatbed %1</translation>
    </message>
    <message>
        <source>打印速度超出，最大允许为:%1</source>
        <translation>Print speed too high, the maximum is: %1</translation>
    </message>
    <message>
        <source>上一个打印任务正在结束，请稍后再打印</source>
        <translation>The last print task is still ending. Print again in a moment.</translation>
    </message>
    <message>
        <source>测试图案正在打印，请等待它结束。</source>
        <translation>A test pattern is printing. Wait for it to end.</translation>
    </message>
    <message>
        <source>任务列表保存失败，未开始打印</source>
        <translation>Could not save the task list; printing not started</translation>
    </message>
    <message>
        <source>Rip数据 %p%</source>
        <translation>RIP data %p%</translation>
    </message>
</context>
<context>
    <name>PrintTaskTableDlg</name>
    <message>
        <source>Form</source>
        <translation>Form</translation>
    </message>
    <message>
        <source>打印任务</source>
        <translation>Print Tasks</translation>
    </message>
    <message>
        <source>添加任务</source>
        <translation>Add Task</translation>
    </message>
    <message>
        <source>删除任务</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>清除任务</source>
        <translation>Clear</translation>
    </message>
    <message>
        <source>加载样式</source>
        <translation>Load Style</translation>
    </message>
    <message>
        <source>打印完成后，自动删除</source>
        <translation>Delete after printing</translation>
    </message>
    <message>
        <source>列表打印模式</source>
        <translation>List mode</translation>
    </message>
    <message>
        <source>日志</source>
        <translation>Log</translation>
    </message>
    <message>
        <source>添加打印</source>
        <translation>Add to Tasks</translation>
    </message>
    <message>
        <source>清除日志</source>
        <translation>Clear Log</translation>
    </message>
    <message>
        <source>台板间距mm</source>
        <translation>Flatbed spacing (mm)</translation>
    </message>
    <message>
        <source>左台板</source>
        <translation>Left flatbed</translation>
    </message>
    <message>
        <source>X(mm)</source>
        <translation>X(mm)</translation>
    </message>
    <message>
        <source>Y(mm)</source>
        <translation>Y(mm)</translation>
    </message>
    <message>
        <source>右台板</source>
        <translation>Right flatbed</translation>
    </message>
    <message>
        <source>保存</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>就绪</source>
        <translation>Ready</translation>
    </message>
    <message>
        <source>打印中</source>
        <translation>Printing</translation>
    </message>
    <message>
        <source>暂停中</source>
        <translation>Paused</translation>
    </message>
    <message>
        <source>完成</source>
        <translation>Done</translation>
    </message>
    <message>
        <source>失败</source>
        <translation>Failed</translation>
    </message>
    <message>
        <source>无</source>
        <translation>None</translation>
    </message>
    <message>
        <source>不明</source>
        <translation>Unknown</translation>
    </message>
    <message>
        <source>文件名</source>
        <translation>File Name</translation>
    </message>
    <message>
        <source>提交时间</source>
        <translation>Submitted</translation>
    </message>
    <message>
        <source>水平间距</source>
        <translation>Horizontal spacing</translation>
    </message>
    <message>
        <source>垂直间距</source>
        <translation>Vertical spacing</translation>
    </message>
    <message>
        <source>水平份数</source>
        <translation>X copies</translation>
    </message>
    <message>
        <source>垂直份数</source>
        <translation>Y copies</translation>
    </message>
    <message>
        <source>完成份数</source>
        <translation>Done</translation>
    </message>
    <message>
        <source>状态</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>颜色数</source>
        <translation>Colors</translation>
    </message>
    <message>
        <source>文件路径</source>
        <translation>Path</translation>
    </message>
    <message>
        <source>宽度</source>
        <translation>Width</translation>
    </message>
    <message>
        <source>长度</source>
        <translation>Length</translation>
    </message>
    <message>
        <source>置顶任务</source>
        <translation>Move to Top</translation>
    </message>
    <message>
        <source>清空任务</source>
        <translation>Clear All</translation>
    </message>
    <message>
        <source>区域打印</source>
        <translation>Area Print</translation>
    </message>
    <message>
        <source>打印时间</source>
        <translation>Printed</translation>
    </message>
    <message>
        <source>添加文件失败</source>
        <translation>Failed to add the file</translation>
    </message>
    <message>
        <source>保存失败</source>
        <translation>Save failed</translation>
    </message>
    <message>
        <source>打开PRN文件</source>
        <translation>Open PRN file</translation>
    </message>
    <message>
        <source>打印中,不能删掉文件</source>
        <translation>Printing, the file cannot be deleted</translation>
    </message>
    <message>
        <source>请先点击列表中的任务</source>
        <translation>Please select a task in the list first</translation>
    </message>
    <message>
        <source>无效的打印份数</source>
        <translation>Invalid copy count</translation>
    </message>
    <message>
        <source>无效的份数</source>
        <translation>Invalid copy count</translation>
    </message>
    <message>
        <source>打印中，禁止修改</source>
        <translation>Printing, changes are not allowed</translation>
    </message>
    <message>
        <source>修改失败</source>
        <translation>Change failed</translation>
    </message>
    <message>
        <source>无效的间距</source>
        <translation>Invalid spacing</translation>
    </message>
    <message>
        <source>查无此记录</source>
        <translation>No such record</translation>
    </message>
    <message>
        <source>已中止</source>
        <translation>Stopped</translation>
    </message>
    <message>
        <source>保存参数失败</source>
        <translation>Failed to save parameter</translation>
    </message>
    <message>
        <source>完成份数保存失败</source>
        <translation>Could not save the finished copies</translation>
    </message>
    <message>
        <source>打印日志保存失败</source>
        <translation>Could not save the print log</translation>
    </message>
    <message>
        <source>任务文件%1已损坏，无法读取，也无法改名保留：任务列表的修改将不会保存</source>
        <translation>The task file %1 is damaged and cannot be read, and it could not be renamed to keep it: changes to the task list will not be saved</translation>
    </message>
    <message>
        <source>任务文件%1已损坏，无法读取，已改名保留为%2，任务列表从空开始</source>
        <translation>The task file %1 is damaged and cannot be read. It was kept as %2; the task list starts empty</translation>
    </message>
    <message>
        <source>清除日志失败</source>
        <translation>Could not clear the log</translation>
    </message>
</context>
<context>
    <name>ResultBox</name>
    <message>
        <source>提示</source>
        <translation>Tip</translation>
    </message>
    <message>
        <source>警告</source>
        <translation>Warning</translation>
    </message>
</context>
<context>
    <name>RipDataThread</name>
    <message>
        <source>板卡还没有回应上一个任务的停止或暂停命令</source>
        <translation>the board has not yet answered the last job&apos;s stop or pause</translation>
    </message>
    <message>
        <source>另一个打印任务正在进行</source>
        <translation>another print is running</translation>
    </message>
    <message>
        <source>Rip数据被拒绝：%1</source>
        <translation>RIP data refused: %1</translation>
    </message>
    <message>
        <source>数据头不正确</source>
        <translation>its head is not valid</translation>
    </message>
    <message>
        <source>打印位置超出范围</source>
        <translation>the print position is out of range</translation>
    </message>
    <message>
        <source>数据头不完整</source>
        <translation>its head is incomplete</translation>
    </message>
    <message numerus="yes">
        <source>副本数据写入失败：只打印第1份，其余%n份不会打印</source>
        <translation>
            <numerusform>The data for further copies could not be written: only copy 1 prints; the other copy will not print</numerusform>
            <numerusform>The data for further copies could not be written: only copy 1 prints; the other %n copies will not print</numerusform>
        </translation>
    </message>
    <message>
        <source>Rip数据</source>
        <translation>RIP data</translation>
    </message>
</context>
<context>
    <name>SelectHeadDlg</name>
    <message>
        <source>Dialog</source>
        <translation>Select Head</translation>
    </message>
    <message>
        <source>选择喷头:</source>
        <translation>Heads:</translation>
    </message>
    <message>
        <source>确认</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>右头</source>
        <translation>Right head</translation>
    </message>
    <message>
        <source>左头</source>
        <translation>Left head</translation>
    </message>
</context>
<context>
    <name>SingleCheckDialog</name>
    <message>
        <source>Dialog</source>
        <translation>Select</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>UserMessage</name>
    <message>
        <source>正在打印，请先结束打印再联机。</source>
        <translation>A print is running. End it before connecting again.</translation>
    </message>
    <message>
        <source>错误</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>警告</source>
        <translation>Warning</translation>
    </message>
    <message>
        <source>线程开启失败</source>
        <translation>Open thread failed</translation>
    </message>
    <message>
        <source>权限不足，请以管理员身份运行程序!</source>
        <translation>Permission denied. Please run it as administrator!</translation>
    </message>
    <message>
        <source>打印机IP和本地IP不可以相同！</source>
        <translation>Printer IP and local IP should not be the same!</translation>
    </message>
    <message>
        <source>打印机IP和本地IP必须处于同一个子网下(前三段必须相同)！</source>
        <translation>Printer IP and local IP should be in the same subnet (the first 3 parts should be the same)!</translation>
    </message>
    <message>
        <source>打印机IP最后一段必须是以下某个值！
25
201
202
203
204
206
208
212
216
</source>
        <translation>The last part of printer IP should be one of the values below!
25
201
202
203
204
206
208
212
216
</translation>
    </message>
    <message>
        <source>连接失败！

原因有可能是:
1.校准工具打印机IP和实际打印机IP不一致
 解决方案：
  在打印机屏幕待机界面下-》进入功能菜单-》进入设备信息-》将最后一行的IP信息输入到校准工具的打印机IP。 接受然后重新联机
2.应用程序端口被其他程序占用
3.网络电缆未连接或者硬件故障</source>
        <translation>Test connection failed!

The reason might be:
1. Printer IP and actual printer IP are inconsistent
 Solution:
  Enter the menu of printer -&gt; enter device information -&gt; use the IP information of last line. Apply and reconnect
2. The net port is occupied by other program
3. Cable is not connected or hardware error</translation>
    </message>
    <message>
        <source>连接数超出上限</source>
        <translation>The number of connections exceeds the upper limit</translation>
    </message>
    <message>
        <source>当前板卡socket连接数超出上限</source>
        <translation>The number of board socket connections exceeds the upper limit</translation>
    </message>
</context>
<context>
    <name>UvLampDialog</name>
    <message>
        <source>UV灯功能</source>
        <translation>UV Lamp</translation>
    </message>
    <message>
        <source>UV灯Y距离mm</source>
        <translation>Uv Dist(mm)</translation>
    </message>
    <message>
        <source>保存</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>左灯开始位置</source>
        <translation>Left StartPos</translation>
    </message>
    <message>
        <source>左灯结束位置</source>
        <translation>Left EndPos</translation>
    </message>
    <message>
        <source>右灯开始位置</source>
        <translation>Right StartPos</translation>
    </message>
    <message>
        <source>右灯结束位置</source>
        <translation>Right EndPos</translation>
    </message>
    <message>
        <source>UV补偿值</source>
        <translation>UV Offset</translation>
    </message>
    <message>
        <source>保存左灯开始位置</source>
        <translation>Save Left StartPos</translation>
    </message>
    <message>
        <source>保存左灯结束位置</source>
        <translation>Save Left EndPos</translation>
    </message>
    <message>
        <source>保存右灯开始位置</source>
        <translation>Save Right StartPos</translation>
    </message>
    <message>
        <source>保存右灯结束位置</source>
        <translation>Save Right EndPos</translation>
    </message>
    <message>
        <source>保存UV补偿值</source>
        <translation>Save UV Offset</translation>
    </message>
    <message>
        <source>参数重置</source>
        <translation>Erase All</translation>
    </message>
    <message>
        <source>读取灯的位置 </source>
        <translation>Load All </translation>
    </message>
    <message>
        <source>左移</source>
        <translation>Left</translation>
    </message>
    <message>
        <source>右移</source>
        <translation>Right</translation>
    </message>
    <message>
        <source>回仓</source>
        <translation>Home</translation>
    </message>
    <message>
        <source>左灯闪烁</source>
        <translation>Blink Left</translation>
    </message>
    <message>
        <source>右灯闪烁</source>
        <translation>Blink Right</translation>
    </message>
    <message>
        <source>已保存</source>
        <translation>saved</translation>
    </message>
    <message>
        <source>右灯右到左关</source>
        <translation>R_light.R_L.off</translation>
    </message>
    <message>
        <source>右灯左到右关</source>
        <translation>R_light.L_R.off</translation>
    </message>
    <message>
        <source>左灯右到左关</source>
        <translation>L_light.R_L.off</translation>
    </message>
    <message>
        <source>左灯左到右关</source>
        <translation>L_light.L_R.off</translation>
    </message>
    <message>
        <source>光油右到左关</source>
        <translation>gloss.oil.R_L.off</translation>
    </message>
    <message>
        <source>光油左到右关</source>
        <translation>gloss.oil.L_R.off</translation>
    </message>
    <message>
        <source>读取</source>
        <translation>read</translation>
    </message>
    <message>
        <source>提示</source>
        <translation>Tip</translation>
    </message>
    <message>
        <source>操作失败</source>
        <translation>operation failure</translation>
    </message>
    <message>
        <source>保存参数失败</source>
        <translation>Failed to save parameter</translation>
    </message>
    <message>
        <source>读取参数失败</source>
        <translation>Failed to read parameter</translation>
    </message>
    <message>
        <source>保存成功</source>
        <translation>Save OK</translation>
    </message>
    <message>
        <source>Dialog</source>
        <translation>Dialog</translation>
    </message>
    <message>
        <source>保存参数失败%1</source>
        <translation>Failed to save parameters (%1)</translation>
    </message>
</context>
<context>
    <name>brokenPinsDlg</name>
    <message>
        <source>Form</source>
        <translation>Form</translation>
    </message>
    <message>
        <source>断针设置</source>
        <translation>Broken Nozzles</translation>
    </message>
    <message>
        <source>保存</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>打印断针检查图</source>
        <translation>Print nozzle check</translation>
    </message>
    <message>
        <source>C1</source>
        <translation>C1</translation>
    </message>
    <message>
        <source>C2</source>
        <translation>C2</translation>
    </message>
    <message>
        <source>C3</source>
        <translation>C3</translation>
    </message>
    <message>
        <source>C4</source>
        <translation>C4</translation>
    </message>
    <message>
        <source>传入断针行号；示例</source>
        <translation>Broken nozzle numbers, e.g.</translation>
    </message>
    <message>
        <source>保存失败</source>
        <translation>Save failed</translation>
    </message>
    <message>
        <source>喷头%1</source>
        <translation>Head %1</translation>
    </message>
</context>
<context>
    <name>equipmentDetails</name>
    <message>
        <source>设备信息</source>
        <translation>Device Info</translation>
    </message>
    <message>
        <source>主板固件版本：</source>
        <translation>Main board firmware:</translation>
    </message>
    <message>
        <source>主板FPGA版本：</source>
        <translation>Main board FPGA:</translation>
    </message>
    <message>
        <source>小车固件版本：</source>
        <translation>Carriage firmware:</translation>
    </message>
    <message>
        <source>小车FPGA版本：</source>
        <translation>Carriage FPGA:</translation>
    </message>
    <message>
        <source>参数表版本：</source>
        <translation>Parameter table:</translation>
    </message>
    <message>
        <source>%1%2%3</source>
        <translation>%1%2%3</translation>
    </message>
    <message>
        <source>%1</source>
        <translation>%1</translation>
    </message>
</context>
<context>
    <name>groupCheckDialog</name>
    <message>
        <source>Dialog</source>
        <translation>Select</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>makeupDialog</name>
    <message>
        <source>Form</source>
        <translation>Form</translation>
    </message>
    <message>
        <source>颜色</source>
        <translation>Color</translation>
    </message>
    <message>
        <source>Y</source>
        <translation>Y</translation>
    </message>
    <message>
        <source>M</source>
        <translation>M</translation>
    </message>
    <message>
        <source>C</source>
        <translation>C</translation>
    </message>
    <message>
        <source>K</source>
        <translation>K</translation>
    </message>
    <message>
        <source>断孔列表：</source>
        <translation>Broken nozzles:</translation>
    </message>
    <message>
        <source>喷孔</source>
        <translation>Nozzle</translation>
    </message>
    <message>
        <source>添加</source>
        <translation>Add</translation>
    </message>
    <message>
        <source>删除</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>喷嘴检测</source>
        <translation>Nozzle Check</translation>
    </message>
</context>
<context>
    <name>modConfigDialog</name>
    <message>
        <source>Dialog</source>
        <translation>Advanced Settings</translation>
    </message>
    <message>
        <source>基础配置</source>
        <translation>Basic</translation>
    </message>
    <message>
        <source>平台复位</source>
        <translation>Reset table
before print</translation>
    </message>
    <message>
        <source>跳白</source>
        <translation>Skip blank</translation>
    </message>
    <message>
        <source> 倒打</source>
        <translation> Reverse</translation>
    </message>
    <message>
        <source>  光油墨量</source>
        <translation>  Varnish amount</translation>
    </message>
    <message>
        <source>光油次数</source>
        <translation>Varnish passes</translation>
    </message>
    <message>
        <source>Pass</source>
        <translation>passes</translation>
    </message>
    <message>
        <source>打印配置</source>
        <translation>Print configuration</translation>
    </message>
    <message>
        <source>X跳白</source>
        <translation>X skip blank</translation>
    </message>
    <message>
        <source>  光油2墨量</source>
        <translation>  Varnish 2 amount</translation>
    </message>
    <message>
        <source>光油2次数</source>
        <translation>Varnish 2 passes</translation>
    </message>
    <message>
        <source> 喷头重叠</source>
        <translation> Head overlap</translation>
    </message>
    <message>
        <source>喷头间羽化</source>
        <translation>Head feathering</translation>
    </message>
    <message>
        <source>彩条墨量</source>
        <translation>Color bar ink</translation>
    </message>
    <message>
        <source>%</source>
        <translation>%</translation>
    </message>
    <message>
        <source> 白墨墨量</source>
        <translation> White ink amount</translation>
    </message>
    <message>
        <source>白墨次数</source>
        <translation>White ink passes</translation>
    </message>
    <message>
        <source>右彩条间隔mm</source>
        <translation>Right color bar
spacing (mm)</translation>
    </message>
    <message>
        <source>右彩条宽度mm</source>
        <translation>Right color bar
width (mm)</translation>
    </message>
    <message>
        <source>左彩条间隔mm</source>
        <translation>Left color bar
spacing (mm)</translation>
    </message>
    <message>
        <source>左彩条宽度mm</source>
        <translation>Left color bar
width (mm)</translation>
    </message>
    <message>
        <source> 分辨率</source>
        <translation> Resolution</translation>
    </message>
    <message>
        <source>圆瓶模式</source>
        <translation>Bottle mode</translation>
    </message>
    <message>
        <source>空打距离mm</source>
        <translation>Blank dist. (mm)</translation>
    </message>
    <message>
        <source>撤销</source>
        <translation>Undo</translation>
    </message>
    <message>
        <source> 保存</source>
        <translation> Save</translation>
    </message>
    <message>
        <source>一键打印</source>
        <translation>One-button print</translation>
    </message>
    <message>
        <source>台板模式</source>
        <translation>Flatbed mode</translation>
    </message>
    <message>
        <source>喷头1</source>
        <translation>Head 1</translation>
    </message>
    <message>
        <source>喷头2</source>
        <translation>Head 2</translation>
    </message>
    <message>
        <source>喷头3</source>
        <translation>Head 3</translation>
    </message>
    <message>
        <source>喷头4</source>
        <translation>Head 4</translation>
    </message>
    <message>
        <source>喷头墨序</source>
        <translation>Head ink order</translation>
    </message>
    <message>
        <source>撤消</source>
        <translation>Undo</translation>
    </message>
    <message>
        <source>保存</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>喷头类型</source>
        <translation>Head type</translation>
    </message>
    <message>
        <source>读取</source>
        <translation>Read</translation>
    </message>
    <message>
        <source>UV灯</source>
        <translation>UV Lamp</translation>
    </message>
    <message>
        <source>插座配置</source>
        <translation>Sockets</translation>
    </message>
    <message>
        <source>喷头X偏移</source>
        <translation>Head X offset</translation>
    </message>
    <message>
        <source>墨水组Y偏移</source>
        <translation>Ink group Y offset</translation>
    </message>
    <message>
        <source>数据格式</source>
        <translation>Data Format</translation>
    </message>
    <message>
        <source>高级设置</source>
        <translation>Adv. Setting</translation>
    </message>
    <message>
        <source>读取参数失败</source>
        <translation>Failed to read parameter</translation>
    </message>
    <message>
        <source>读取失败</source>
        <translation>Read failed</translation>
    </message>
    <message>
        <source>偏移值(mm)</source>
        <translation>Offset (mm)</translation>
    </message>
    <message>
        <source>保存参数失败</source>
        <translation>Failed to save parameter</translation>
    </message>
    <message>
        <source>保存颜色失败</source>
        <translation>Failed to save the colors</translation>
    </message>
    <message>
        <source>保存成功</source>
        <translation>Save OK</translation>
    </message>
    <message>
        <source>保存失败</source>
        <translation>Save failed</translation>
    </message>
    <message>
        <source>修改成功</source>
        <translation>Changed</translation>
    </message>
    <message>
        <source>插座数%1</source>
        <translation>Sockets %1</translation>
    </message>
    <message>
        <source>板卡%1</source>
        <translation>Board %1</translation>
    </message>
    <message>
        <source>插座%1</source>
        <translation>Socket %1</translation>
    </message>
    <message>
        <source>喷头号-板卡%1</source>
        <translation>Head-Board %1</translation>
    </message>
    <message>
        <source>值%1</source>
        <translation>Value %1</translation>
    </message>
    <message>
        <source>位%1</source>
        <translation>Bit %1</translation>
    </message>
    <message>
        <source>墨水组%1</source>
        <translation>Ink Group %1</translation>
    </message>
    <message>
        <source>保存参数失败%1</source>
        <translation>Failed to save parameters (%1)</translation>
    </message>
    <message>
        <source>文件%1已损坏或无法读取，分辨率未切换，参数未保存</source>
        <translation>The file %1 is damaged or cannot be read: the resolution was not changed and the parameters were not saved</translation>
    </message>
    <message>
        <source>圆瓶分段</source>
        <translation>Round bottle split</translation>
    </message>
    <message>
        <source>板卡上仍是%1的校准值，生效的分辨率是%2，请再次保存</source>
        <translation>The boards still hold the calibration of %1; the resolution in force is %2. Save again.</translation>
    </message>
</context>
<context>
    <name>paraConfigDialog</name>
    <message>
        <source>参数配置</source>
        <translation>Parameter Configuration</translation>
    </message>
    <message>
        <source>方向设置</source>
        <translation>Direction</translation>
    </message>
    <message>
        <source>打印起始方向</source>
        <translation>Print start direction</translation>
    </message>
    <message>
        <source>从右向左</source>
        <translation>Right to left</translation>
    </message>
    <message>
        <source>从左向右</source>
        <translation>Left to right</translation>
    </message>
    <message>
        <source>是否开启双向</source>
        <translation>Bidirectional printing</translation>
    </message>
    <message>
        <source>保存</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>彩条设置</source>
        <translation>Color Bars</translation>
    </message>
    <message>
        <source>左边彩条的间隔mm</source>
        <translation>Left color bar spacing (mm)</translation>
    </message>
    <message>
        <source>右边彩条的间隔mm</source>
        <translation>Right color bar spacing (mm)</translation>
    </message>
    <message>
        <source>左边彩条的宽度mm</source>
        <translation>Left color bar width (mm)</translation>
    </message>
    <message>
        <source>右边彩条的宽度mm</source>
        <translation>Right color bar width (mm)</translation>
    </message>
    <message>
        <source>打印参数设置</source>
        <translation>Print Parameters</translation>
    </message>
    <message>
        <source>X偏移mm</source>
        <translation>X offset (mm)</translation>
    </message>
    <message>
        <source>打印速度IPS</source>
        <translation>Print speed (IPS)</translation>
    </message>
    <message>
        <source>Y偏移mm</source>
        <translation>Y offset (mm)</translation>
    </message>
    <message>
        <source>是否跳白</source>
        <translation>Skip blank areas</translation>
    </message>
    <message>
        <source>其他设置</source>
        <translation>Other Settings</translation>
    </message>
    <message>
        <source>打法：</source>
        <translation>Print mode:</translation>
    </message>
    <message>
        <source>小步步长:</source>
        <translation>Small step length:</translation>
    </message>
    <message>
        <source>是否开启大小步</source>
        <translation>Large/small steps</translation>
    </message>
    <message>
        <source>修改方向成功</source>
        <translation>Direction saved</translation>
    </message>
    <message>
        <source>修改彩条成功</source>
        <translation>Color bars saved</translation>
    </message>
    <message>
        <source>修改打印参数成功</source>
        <translation>Print parameters saved</translation>
    </message>
    <message>
        <source>修改打法成功</source>
        <translation>Print mode saved</translation>
    </message>
    <message>
        <source>保存参数失败</source>
        <translation>Failed to save parameter</translation>
    </message>
</context>
<context>
    <name>spitDialog</name>
    <message>
        <source>Dialog</source>
        <translation>Flash Spit</translation>
    </message>
    <message>
        <source>选择目标板卡</source>
        <translation>Target boards</translation>
    </message>
    <message>
        <source>选择板卡</source>
        <translation>Select Board</translation>
    </message>
    <message>
        <source>选择目标头</source>
        <translation>Target heads</translation>
    </message>
    <message>
        <source>选择喷头</source>
        <translation>Select Heads</translation>
    </message>
    <message>
        <source>选择目标通道</source>
        <translation>Target channels</translation>
    </message>
    <message>
        <source>选择通道</source>
        <translation>Select Channels</translation>
    </message>
    <message>
        <source>闪喷频率</source>
        <translation>Spit frequency</translation>
    </message>
    <message>
        <source>闪喷次数</source>
        <translation>Spits</translation>
    </message>
    <message>
        <source>空闪次数</source>
        <translation>Idle spits</translation>
    </message>
    <message>
        <source>闪喷模式</source>
        <translation>Spit mode</translation>
    </message>
    <message>
        <source>标准模式</source>
        <translation>Standard</translation>
    </message>
    <message>
        <source>闪喷间隔</source>
        <translation>Spit interval</translation>
    </message>
    <message>
        <source>循环次数</source>
        <translation>Cycles</translation>
    </message>
    <message>
        <source>闪喷开始点</source>
        <translation>Spit start</translation>
    </message>
    <message>
        <source>闪喷结束点</source>
        <translation>Spit end</translation>
    </message>
    <message>
        <source>闪喷墨点</source>
        <translation>Spit drop</translation>
    </message>
    <message>
        <source>大</source>
        <translation>Large</translation>
    </message>
    <message>
        <source>中</source>
        <translation>Medium</translation>
    </message>
    <message>
        <source>小</source>
        <translation>Small</translation>
    </message>
    <message>
        <source>开始闪喷</source>
        <translation>Start Spit</translation>
    </message>
    <message>
        <source>当前选择的喷头为:	</source>
        <translation>Selected heads:	</translation>
    </message>
    <message>
        <source>当前选择的通道为:	</source>
        <translation>Selected channels:	</translation>
    </message>
    <message>
        <source>提示</source>
        <translation>Tip</translation>
    </message>
    <message>
        <source>警告</source>
        <translation>Warning</translation>
    </message>
    <message>
        <source>闪喷成功</source>
        <translation>Flash spit OK</translation>
    </message>
    <message>
        <source>闪喷失败</source>
        <translation>Flash spit failed</translation>
    </message>
    <message>
        <source>喷头%1</source>
        <translation>Head %1</translation>
    </message>
    <message>
        <source>通道%1</source>
        <translation>Channel %1</translation>
    </message>
    <message>
        <source>板卡%1</source>
        <translation>Board %1</translation>
    </message>
</context>
</TS>
